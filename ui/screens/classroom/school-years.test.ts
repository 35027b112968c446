import { afterEach, describe, expect, test, vi } from 'vitest';
import { schoolYearOptions } from './school-years';

afterEach(() => {
  vi.useRealTimers();
});

describe('school year options under the local clock', () => {
  test.each([
    { now: new Date(2026, 7, 31, 23, 59), first: 2025, current: 'Année 2026/2027' },
    { now: new Date(2026, 8, 1, 0, 0), first: 2025, current: 'Année 2026/2027' },
    { now: new Date(2027, 0, 15), first: 2026, current: 'Année 2027/2028' },
    { now: new Date(2026, 11, 31, 23, 59, 59), first: 2025, current: 'Année 2026/2027' },
  ])('$now', ({ now, first, current }) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(now);
    const years = schoolYearOptions();
    expect(years.options).toEqual(
      [0, 1, 2, 3].map((i) => ({ label: `Année ${first + i}/${first + i + 1}`, value: first + i })),
    );
    expect(years.current.label).toBe(current);
    expect(years.options).toContain(years.current);
  });
});
