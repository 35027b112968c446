import { defineStore } from 'pinia';

import { AppDatabase } from '../database/app-database';
import type { Classroom, StudentListItem } from '../database/rows';

// Numbers of the latest list requests: an answer to an older one, arriving
// late, would show another classroom's pupils.
const latest = { classrooms: 0, students: 0 };

export const useSchoolStore = defineStore('school', {
  state: () => ({
    currentClassroom: undefined as string | undefined,
    currentStudent: undefined as string | undefined,
    /** The classrooms that are not archived. */
    classrooms: [] as Classroom[],
    /** The pupils of currentClassroom, by name, with their counts of validated skills. */
    students: [] as StudentListItem[],
  }),

  actions: {
    setCurrentClassroom(id: string | undefined): void {
      this.currentClassroom = id;
    },
    setCurrentStudent(id: string | undefined): void {
      this.currentStudent = id;
    },
    setClassrooms(classrooms: Classroom[]): void {
      this.classrooms = classrooms;
    },
    setStudents(students: StudentListItem[]): void {
      this.students = students;
    },

    async updateClassrooms(): Promise<void> {
      const request = ++latest.classrooms;
      const db = await AppDatabase.get();
      const classrooms = await db.getClassrooms();
      if (request === latest.classrooms) this.setClassrooms(classrooms);
    },

    async updateStudents(): Promise<void> {
      const request = ++latest.students;
      const db = await AppDatabase.get();
      const classroom = this.currentClassroom;
      if (!classroom) return;
      const students = await db.getStudents(classroom);
      if (request === latest.students) this.setStudents(students);
    },

    changeClassroom(id: string | undefined): Promise<void> {
      this.setCurrentClassroom(id);
      return this.updateStudents();
    },

    changeStudent(id: string): void {
      if (this.students.some((student) => student.id === id)) this.setCurrentStudent(id);
    },
  },
});
