// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';

import { setTransport } from '../shell/core';
import { freshDefaultSettings, type Settings } from '../data/settings-files';
import { decidePassword, mergeDialogKeys } from './settings-save';
import { fakeHost, sha256 } from './testing/host';

afterEach(() => setTransport(null));

const OLD = 'ancien';

describe('decidePassword', () => {
  const stored = { password: sha256(OLD) };
  it.each([
    { why: 'the two texts differ', copy: {}, texts: ['', 'abc', 'abd'], outcome: { kind: 'unconfirmed' } },
    {
      why: 'the two texts differ in letter case only',
      copy: stored,
      texts: [OLD, 'Abc', 'abc'],
      outcome: { kind: 'unconfirmed' },
    },
    { why: 'both are empty, none set', copy: {}, texts: ['x', '', ''], outcome: { kind: 'store' } },
    { why: 'both are empty, one set', copy: stored, texts: ['faux', '', ''], outcome: { kind: 'store' } },
    ...[{}, { password: '' }, { password: null }].map((copy) => ({
      why: `a first password (${JSON.stringify(copy)})`,
      copy,
      texts: ['not read', ' École 2024 ', ' École 2024 '],
      outcome: { kind: 'store', password: sha256(' École 2024 ') },
    })),
    {
      why: 'a change with the right old password',
      copy: stored,
      texts: [OLD, 'nouveau', 'nouveau'],
      outcome: { kind: 'store', password: sha256('nouveau') },
    },
    ...['', 'Ancien', `${OLD} `].map((old) => ({
      why: `a change with the old password ${JSON.stringify(old)}`,
      copy: stored,
      texts: [old, 'nouveau', 'nouveau'],
      outcome: { kind: 'wrong-old' },
    })),
    {
      // A value edited by hand in lower case matches no reply.
      why: 'a stored hash in lower case',
      copy: { password: sha256(OLD).toLowerCase() },
      texts: [OLD, 'nouveau', 'nouveau'],
      outcome: { kind: 'wrong-old' },
    },
  ])('$why', async ({ copy, texts, outcome }) => {
    const calls = fakeHost({ get_sha256_hash: ({ strToHash }) => sha256(strToHash as string) });
    const [old, password, confirmation] = texts;
    expect(await decidePassword(copy as Settings, { old, password, confirmation })).toEqual(outcome);
    // The old text is hashed only when a new password is given and one is in force.
    const hashed = calls.map((c) => (c.args as Record<string, unknown>).strToHash);
    if (outcome.kind === 'unconfirmed' || password === '') expect(hashed).toEqual([]);
    else if ('password' in copy && copy.password) expect(hashed[0]).toBe(old);
    else expect(hashed).toEqual([password]);
  });

  it('stores nothing when the hash cannot be made', async () => {
    fakeHost({});
    await expect(decidePassword({} as Settings, { old: '', password: 'a', confirmation: 'a' })).rejects.toBe(
      'Command get_sha256_hash not found',
    );
  });
});

describe('mergeDialogKeys', () => {
  it("takes the dialog's keys from the copy and everything else as it stands now", () => {
    const opened = freshDefaultSettings();
    const copy = JSON.parse(JSON.stringify(opened)) as Settings;
    copy.schoolName = 'Les Lilas';
    copy.signatureGrayFilter = true;
    copy.password = 'HASH';
    // Changed elsewhere while the dialog was open.
    const now = { ...JSON.parse(JSON.stringify(opened)), help: { classroom: false }, lastUpdateCheck: 5 };
    now.printModel = 'table';
    now.schoolName = 'from the booklet page';

    const merged = mergeDialogKeys(now, copy);
    expect(merged).toEqual({
      ...now,
      schoolName: 'Les Lilas',
      signatureGrayFilter: true,
      password: 'HASH',
    });
    expect(merged.help).not.toBe(now.help);
    expect(merged.coverItems).not.toBe(now.coverItems);
    expect(now.schoolName).toBe('from the booklet page');
  });

  it('leaves a key that the copy lacks as it stands', () => {
    const merged = mergeDialogKeys(
      { schoolName: 'A', teacherName: 'B' } as Settings,
      {
        schoolName: 'C',
      } as Settings,
    );
    expect(merged).toEqual({ schoolName: 'C', teacherName: 'B' });
  });
});
