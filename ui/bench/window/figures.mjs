// Median and spread of a benchmark's figures, and their printed cell.

/** { median, min, max } of the values that are numbers, or null when there are none. */
export function stats(values) {
  const sorted = values.filter((v) => typeof v === 'number').sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  return { median: sorted[Math.floor(sorted.length / 2)], min: sorted[0], max: sorted[sorted.length - 1] };
}

/** "median (min–max)" padded to `width`, with `digits` decimals; "—" when there is no figure. */
export function cell(values, { digits = 0, width = 24 } = {}) {
  const s = stats(values);
  if (s === null) return '—'.padEnd(width);
  const f = (v) => v.toFixed(digits);
  return `${f(s.median).padStart(7)} (${f(s.min)}–${f(s.max)})`.padEnd(width);
}

/** The ratio of the medians, b over a, as printed. */
export function ratio(a, b) {
  const [x, y] = [stats(a), stats(b)];
  return x && y && x.median > 0 ? (y.median / x.median).toFixed(2) : '—';
}
