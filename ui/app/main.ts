import { createApp } from 'vue';
import { createPinia } from 'pinia';
import { Quasar } from 'quasar';
import quasarLangFr from 'quasar/lang/fr';

import '@quasar/extras/roboto-font/roboto-font.css';
import '@quasar/extras/material-icons/material-icons.css';
import '@fortawesome/fontawesome-free/css/all.css';
import 'quasar/src/css/index.sass';
import '../../assets/styles/global.css';

import App from './App.vue';
import { BUS_KEY, createBus } from './bus';
import { deferredNotify } from './notify';
import { createAppRouter } from './router';
import { preloadShadowPictures } from './shadow-pictures';

createApp(App)
  .use(createAppRouter())
  .use(createPinia())
  .use(Quasar, { plugins: { Notify: deferredNotify }, lang: quasarLangFr })
  .provide(BUS_KEY, createBus())
  .mount('#app');

// A timer set in a frame's callback runs once that frame has been painted.
requestAnimationFrame(() => setTimeout(preloadShadowPictures));
