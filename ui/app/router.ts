import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router';
import HomeView from './views/HomeView.vue';

// The classroom and pupil pages take these places when they land; until then both routes show the empty
// home block.
const ClassroomView = HomeView;
const StudentView = HomeView;

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'home', component: HomeView },
  { path: '/:classroomId', name: 'classroom', component: ClassroomView, props: true },
  { path: '/:classroomId/:studentId', name: 'student', component: StudentView, props: true },
];

export function createAppRouter() {
  return createRouter({ history: createWebHistory('/'), routes });
}
