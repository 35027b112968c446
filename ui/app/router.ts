import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router';
import HomeView from './views/HomeView.vue';

// The classroom and pupil screens (with the charts, the skills editor, the text editor and the colour
// picker) are modules of their own, fetched from the app protocol when first shown: the first frame does
// not wait for them to be read.
const ClassroomView = () => import('../screens/classroom/ClassroomView.vue');
const StudentView = () => import('../screens/pupil/StudentView.vue');

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'home', component: HomeView },
  { path: '/:classroomId', name: 'classroom', component: ClassroomView, props: true },
  { path: '/:classroomId/:studentId', name: 'student', component: StudentView, props: true },
];

export function createAppRouter() {
  return createRouter({ history: createWebHistory('/'), routes });
}
