import { createApp } from 'vue';
import { createPinia } from 'pinia';
import { Quasar } from 'quasar';
import quasarLangFr from 'quasar/lang/fr';

import '@quasar/extras/roboto-font/roboto-font.css';
import '@quasar/extras/material-icons/material-icons.css';
import '@fortawesome/fontawesome-free/css/all.css';
import 'quasar/src/css/index.sass';
import '../../assets/styles/global.css';
import '../../assets/styles/focus.css';

import App from './App.vue';
import { afterNextPaint } from './after-paint';
import { BUS_KEY, createBus } from './bus';
import { deferredNotify } from './notify';
import { createAppRouter } from './router';
import { preloadShadowPictures } from './shadow-pictures';

// The entry page holds the header bar that the first frame shows (assets/index.html): the application is set
// up and mounted in its place once that frame has been painted, which thus waits for no more than this
// script's reading. A window that is not shown paints no frame: the timer mounts it all the same.
let mounted = false;
function mountApplication(): void {
  if (mounted) return;
  mounted = true;
  createApp(App)
    .use(createAppRouter())
    .use(createPinia())
    .use(Quasar, { plugins: { Notify: deferredNotify }, lang: quasarLangFr })
    .provide(BUS_KEY, createBus())
    .mount('#app');
  afterNextPaint(preloadShadowPictures);
}
afterNextPaint(mountApplication);
setTimeout(mountApplication, 1000);
