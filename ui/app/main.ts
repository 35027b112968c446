import { createApp } from 'vue';
import { createPinia } from 'pinia';
import { Notify, Quasar } from 'quasar';
import quasarLangFr from 'quasar/lang/fr';

import '@quasar/extras/roboto-font/roboto-font.css';
import '@quasar/extras/material-icons/material-icons.css';
import '@fortawesome/fontawesome-free/css/all.css';
import 'quasar/src/css/index.sass';
import '../../assets/styles/global.css';

import App from './App.vue';
import { BUS_KEY, createBus } from './bus';
import { createAppRouter } from './router';

createApp(App)
  .use(createAppRouter())
  .use(createPinia())
  .use(Quasar, { plugins: { Notify }, lang: quasarLangFr })
  .provide(BUS_KEY, createBus())
  .mount('#app');
