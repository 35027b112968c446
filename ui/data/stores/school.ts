import { defineStore } from 'pinia';

import { AppDatabase } from '../database/app-database';
import type { Classroom, StudentListItem } from '../database/rows';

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
      const db = await AppDatabase.get();
      this.setClassrooms(await db.getClassrooms());
    },

    async updateStudents(): Promise<void> {
      const db = await AppDatabase.get();
      if (!this.currentClassroom) return;
      this.setStudents(await db.getStudents(this.currentClassroom));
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
