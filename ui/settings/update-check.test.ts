// @vitest-environment node
import { describe, expect, it } from 'vitest';

import {
  UPDATE_CHECK_INTERVAL,
  downloadFileName,
  downloadUrl,
  isCheckDue,
  reduceVersion,
  rewriteChangelog,
  UPDATE_SERVER_URL,
} from './update-check';

describe('reduceVersion', () => {
  it.each([
    ['v1.2.5\n', '1.2.5'],
    ['1.2.6-rc2', '1.2.62'],
    [' 1.10.0 \r\n', '1.10.0'],
    ['version ２.0', '.0'], // full-width digits are not ASCII digits
    ['aucune', ''],
    ['', ''],
  ])('%j keeps %j', (reply, kept) => {
    expect(reduceVersion(reply)).toBe(kept);
  });
});

describe('isCheckDue', () => {
  const now = Date.UTC(2026, 11, 16, 10, 0, 0);
  it.each([
    { last: undefined, due: true },
    { last: null, due: true },
    { last: 0, due: true },
    { last: '', due: true },
    { last: 'hier', due: true },
    { last: {}, due: true },
    { last: Number.POSITIVE_INFINITY, due: true },
    { last: 9e15, due: true }, // beyond the range of dates
    { last: now - UPDATE_CHECK_INTERVAL, due: true },
    { last: now - UPDATE_CHECK_INTERVAL + 1, due: false },
    { last: now - 1, due: false },
    { last: now, due: false },
    // The clock was set back: held back until a day after the stored time.
    { last: now + 1000, due: false },
    { last: now + UPDATE_CHECK_INTERVAL, due: false },
    { last: String(now - 1000), due: false },
  ])('$last → $due', ({ last, due }) => {
    expect(isCheckDue(last, now)).toBe(due);
  });
});

describe('rewriteChangelog', () => {
  it.each([
    ['## 1.2.6', '1.2.6 :'],
    ['* Nouveau', '- Nouveau'],
    ['### 1.2.6', '#1.2.6 :'],
    ['##1.2.6', '##1.2.6'],
    ['2 * 3 * 4', '2 - 3 * 4'],
    ['## Titre * point', 'Titre - point :'],
    ['avant ## après', 'avant après :'],
    ['*pas un point', '*pas un point'],
    ['## 1.2.6\r\n* a\r\n\r\n* b\n', '1.2.6 :\r\n- a\r\n\r\n- b\n'],
    ['## a\u2028* b\u2029## c\r* d', 'a :\u2028- b\u2029c :\r- d'],
    ['', ''],
    ['## ', ' :'],
  ])('%j → %j', (text, shown) => {
    expect(rewriteChangelog(text)).toBe(shown);
  });
});

describe('download file', () => {
  it.each([
    ['linux', 'kerbelle_1.2.6_amd64.deb'],
    ['macos', 'Kerbelle_1.2.6_x64.dmg'],
    ['windows', 'Kerbelle_1.2.6_x64_fr-FR.msi'],
    ['freebsd', 'Kerbelle_1.2.6_x64_fr-FR.msi'],
    ['', 'Kerbelle_1.2.6_x64_fr-FR.msi'],
  ])('on %j is %s', (platform, name) => {
    expect(downloadFileName(platform, '1.2.6')).toBe(name);
    expect(downloadUrl(platform, '1.2.6')).toBe(`${UPDATE_SERVER_URL}/downloads/${name}`);
  });
});
