import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router';
import ClassroomView from '../screens/ClassroomView.vue';
import HomeView from './views/HomeView.vue';
import StudentView from '../screens/StudentView.vue';

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'home', component: HomeView },
  { path: '/:classroomId', name: 'classroom', component: ClassroomView, props: true },
  { path: '/:classroomId/:studentId', name: 'student', component: StudentView, props: true },
];

export function createAppRouter() {
  return createRouter({ history: createWebHistory('/'), routes });
}
