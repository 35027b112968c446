// The pupil selection of the group validation: ordered lists of identifiers, always new ones, never the
// given list changed in place.

/** "Tous": every pupil, in list order. */
export function selectAll(pupils: readonly string[]): string[] {
  return [...pupils];
}

/** "Aucun". */
export function selectNone(): string[] {
  return [];
}

/** "Inverse": the pupils of the list that were not selected, in list order. */
export function selectInverse(pupils: readonly string[], selected: readonly string[]): string[] {
  const chosen = new Set(selected);
  return pupils.filter((id) => !chosen.has(id));
}

/** The label of the button that shows or hides the list. */
export function selectionLabel(count: number): string {
  if (count === 0) return 'Aucun élève sélectionné';
  if (count === 1) return '1 élève sélectionné';
  return `${count} élèves sélectionnés`;
}
