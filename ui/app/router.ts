import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router';
import HomeView from './views/HomeView.vue';
import StudentView from '../screens/StudentView.vue';

// The classroom page takes this place when it lands; until then its route shows the empty home block.
const ClassroomView = HomeView;

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'home', component: HomeView },
  { path: '/:classroomId', name: 'classroom', component: ClassroomView, props: true },
  { path: '/:classroomId/:studentId', name: 'student', component: StudentView, props: true },
];

export function createAppRouter() {
  return createRouter({ history: createWebHistory('/'), routes });
}
