import { createApp } from 'vue';
import { Quasar } from 'quasar';
import quasarLangFr from 'quasar/lang/fr';

import '@quasar/extras/roboto-font/roboto-font.css';
import '@quasar/extras/material-icons/material-icons.css';
import '@fortawesome/fontawesome-free/css/all.css';
import 'quasar/src/css/index.sass';
import './print.css';
import '../../assets/styles/focus.css';

import { deferredNotify } from '../app/notify';
import PrintApp from './PrintApp.vue';

createApp(PrintApp)
  .use(Quasar, { plugins: { Notify: deferredNotify }, lang: quasarLangFr })
  .mount('#app');
