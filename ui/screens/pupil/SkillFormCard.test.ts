// The skill card against a real data.sqlite through the bridge: what it writes, and that the picture
// changes only when the field reports a change, never when it merely fails to show the picture.
import { afterEach, beforeAll, describe, expect, test } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia } from 'pinia';
import { Quasar } from 'quasar';

import { makeModel, openNewDatabase, usePage } from '../../data/database/test-support';
import type { AppDatabase } from '../../data/database/app-database';
import SkillFormCard from './SkillFormCard.vue';
import SkillResultForm from '../skills/SkillResultForm.vue';

const page = usePage();
let database: AppDatabase;
let pupil: string;
let skill: string;
let wrapper: VueWrapper | undefined;

beforeAll(async () => {
  database = await openNewDatabase(page);
  const classroom = await database.createClassroom('MS', 2025, makeModel('MS', [[2]]));
  pupil = await database.createStudent(classroom, 'Alice');
  const tree = await database.getStudentSkillsTree(pupil);
  skill = tree[0].skills[0].skills[0].id;
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

const stored = async () => {
  const rows = await database
    .getConnector()
    .select<{ data: string }[]>('SELECT data FROM student_skill WHERE student = $1 AND id = $2', [
      pupil,
      skill,
    ]);
  return rows[0].data;
};

async function card(data: object) {
  await database
    .getConnector()
    .execute('UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3', [
      JSON.stringify(data),
      pupil,
      skill,
    ]);
  wrapper = mount(SkillFormCard, {
    props: { studentId: pupil, skillId: skill },
    global: { plugins: [Quasar, createPinia()] },
  });
  await expect.poll(() => wrapper!.findComponent(SkillResultForm).exists()).toBe(true);
  return wrapper.findComponent(SkillResultForm);
}

/** Waits for the card's writes to land: the last one requested is the one that stays. */
async function settled(expected: string) {
  await flushPromises();
  await expect.poll(stored).toBe(expected);
}

describe('skill card', () => {
  test('a stored result without a picture writes the five keys in order, the node id, the picture empty', async () => {
    const form = await card({ skillId: 'stale', comment: '', obtainingMonth: '', valid: false });
    form.vm.$emit('update:comment', 'Bien');
    await settled(`{"valid":false,"obtainingMonth":"","comment":"Bien","skillId":"${skill}","picture":""}`);
    expect(wrapper!.emitted('skillUpdate')).toEqual([
      [{ valid: false, obtainingMonth: '', comment: 'Bien', skillId: skill, picture: '' }],
    ]);
  });

  test.each([
    {
      name: 'a picture the field cannot show is kept at the next write of the comment',
      act: (form: VueWrapper) => {
        form.vm.$emit('update:picture', '');
        form.vm.$emit('update:comment', 'Très bien');
      },
      picture: 'pictures/absent.png',
      comment: 'Très bien',
    },
    {
      name: 'a removal, reported with its save, empties the picture at once',
      act: (form: VueWrapper) => {
        form.vm.$emit('update:picture', '');
        form.vm.$emit('save');
      },
      picture: '',
      comment: 'Bien',
    },
    {
      name: 'a new choice, reported with its save, is written at once',
      act: (form: VueWrapper) => {
        form.vm.$emit('update:picture', 'pictures/new.jpg');
        form.vm.$emit('save');
      },
      picture: 'pictures/new.jpg',
      comment: 'Bien',
    },
  ])('$name', async ({ act, picture, comment }) => {
    const form = await card({
      comment: 'Bien',
      obtainingMonth: 'Mars',
      valid: true,
      picture: 'pictures/absent.png',
    });
    act(form as unknown as VueWrapper);
    await settled(
      `{"valid":true,"obtainingMonth":"Mars","comment":"${comment}","skillId":"${skill}","picture":"${picture}"}`,
    );
    // A later write of the month keeps whatever the teacher last set.
    form.vm.$emit('update:obtainingMonth', 'Avril');
    await settled(
      `{"valid":true,"obtainingMonth":"Avril","comment":"${comment}","skillId":"${skill}","picture":"${picture}"}`,
    );
  });
});
