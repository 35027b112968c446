/** A classroom as the SQL bridge returns its row. */
export interface Classroom {
  id: string;
  name: string;
  startYear: number;
  /** 0 for an active classroom, 1 for an archived one: the stored integer, not a boolean. */
  archived: number;
}

/** A pupil as the SQL bridge returns its row. */
export interface Student {
  id: string;
  classroom: string;
  name: string;
  /** The assessment ("Bilan") as HTML text. */
  evaluation: string | null;
}

/** A row of a classroom's pupil list. */
export interface StudentListItem {
  id: string;
  name: string;
  /** Number of the pupil's skills whose stored result is validated. */
  valid: number;
}
