/*
 * Statistics queries run by the charts on the database handle, each with one
 * value (?1). They count only pupils' copies, so a domain's colour is the one
 * the pupils received, and results are compared through JSON_EXTRACT, which
 * relies on `valid` being stored as the JSON literal true or false.
 */

/** Rows `title`, `color`, `month`, `count`: validated skills of a classroom per domain title and month. */
export const PROGRESS_BY_DOMAIN_BY_MONTH_SQL =
  "SELECT mainskill.domain_title AS title, mainskill.domain_color AS color, JSON_EXTRACT(student_skill.data, '$.obtainingMonth') AS month, COUNT(*) AS count " +
  'FROM student_skill INNER JOIN ( ' +
  'SELECT student_skill.id AS id, student_skill.title AS title, domain.id AS domain_id, domain.title AS domain_title, domain.color AS domain_color ' +
  'FROM student_skill INNER JOIN ( ' +
  "SELECT student_skill.id AS id, title, JSON_EXTRACT(data, '$.color') AS color " +
  'FROM student_skill INNER JOIN student ON student.id = student_skill.student ' +
  'WHERE classroom = ?1 AND student_skill.parent IS NULL GROUP BY student_skill.id ' +
  ') AS domain ON student_skill.parent = domain.id GROUP BY student_skill.id ' +
  ') AS mainskill ON student_skill.parent = mainskill.id ' +
  "WHERE JSON_EXTRACT(student_skill.data, '$.valid') = true " +
  "GROUP BY mainskill.domain_title, JSON_EXTRACT(student_skill.data, '$.obtainingMonth')";

/** Rows `title`, `percentage`: a pupil's share of validated skills per domain title; null when none. */
export const STUDENT_SKILLS_DATA_SQL =
  'SELECT mainskill.domain_title AS title, ' +
  "ROUND( ( SUM( CASE WHEN JSON_EXTRACT(student_skill.data, '$.valid') = true THEN 1 END ) ) * 100.0 / COUNT(*), 2 ) AS percentage " +
  'FROM student_skill INNER JOIN ( ' +
  'SELECT student_skill.id AS id, student_skill.title AS title, domain.id AS domain_id, domain.title AS domain_title ' +
  'FROM student_skill INNER JOIN ( ' +
  'SELECT id, title FROM student_skill WHERE parent IS NULL AND student = ?1 GROUP BY id ' +
  ') AS domain ON student_skill.parent = domain.id WHERE student = ?1 GROUP BY student_skill.id ' +
  ') AS mainskill ON student_skill.parent = mainskill.id ' +
  'WHERE student = ?1 GROUP BY mainskill.domain_title';

/** Rows `title`, `month`: a pupil's validated skills in school-year month order; unknown months first. */
export const STUDENT_SKILLS_BY_MONTH_SQL =
  "SELECT title, JSON_EXTRACT(data, '$.obtainingMonth') as month FROM student_skill " +
  "WHERE student = ?1 AND depth = 2 AND JSON_EXTRACT(data, '$.valid') = true " +
  "ORDER BY CASE JSON_EXTRACT(data, '$.obtainingMonth') WHEN 'Septembre' THEN 0 WHEN 'Octobre' THEN 1 " +
  "WHEN 'Novembre' THEN 2 WHEN 'Décembre' THEN 3 WHEN 'Janvier' THEN 4 WHEN 'Février' THEN 5 " +
  "WHEN 'Mars' THEN 6 WHEN 'Avril' THEN 7 WHEN 'Mai' THEN 8 WHEN 'Juin' THEN 9 WHEN 'Juillet' THEN 10 " +
  "WHEN 'Août' THEN 11 END";

/** A row of `PROGRESS_BY_DOMAIN_BY_MONTH_SQL`. */
export interface DomainMonthCount {
  title: string;
  color: string | null;
  month: string | null;
  count: number;
}

/** A row of `STUDENT_SKILLS_DATA_SQL`. */
export interface DomainPercentage {
  title: string;
  percentage: number | null;
}

/** A row of `STUDENT_SKILLS_BY_MONTH_SQL`. */
export interface SkillMonth {
  title: string;
  month: string | null;
}
