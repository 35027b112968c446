export interface SchoolYearOption {
  label: string;
  /** The first calendar year, stored as the classroom's `startYear`. */
  value: number;
}

/**
 * The school years offered at a classroom's creation: from the year before the current calendar year to two
 * years after it. The default is the current calendar year's, whatever the month.
 */
export function schoolYearOptions(now = new Date()): {
  options: SchoolYearOption[];
  current: SchoolYearOption;
} {
  const year = now.getFullYear();
  const options = [year - 1, year, year + 1, year + 2].map((first) => ({
    label: `Année ${first}/${first + 1}`,
    value: first,
  }));
  return { options, current: options[1] };
}
