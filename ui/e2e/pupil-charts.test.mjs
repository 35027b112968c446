// The classroom and pupil charts in the real window on a small classroom: the data each chart is given
// (read back through the charts' test read-out), never pixels.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchApp, waitFor } from './harness.mjs';
import {
  click,
  openDatabase,
  push,
  reloadFromEntry,
  quietEnv,
  result,
  startupDone,
  uuid,
  writeClassroom,
} from './pupil-screens.mjs';

const TREE = [
  {
    title: 'LANGAGE',
    color: '#A8D0E6',
    skills: [{ title: 'Oral', skills: [{ title: 'L1' }, { title: '<b>L2</b>' }, { title: 'L3' }] }],
  },
  {
    title: 'VIVRE ENSEMBLE / AUTONOMIE',
    color: '#F76C6C',
    skills: [{ title: 'Règles', skills: [{ title: 'V1' }, { title: 'V2' }] }],
  },
  { title: 'EXPLORER', color: '#000', skills: [{ title: 'Objets', skills: [{ title: 'E1' }] }] },
  { title: 'SANS COMPÉTENCE', color: '#111', skills: [{ title: 'Vide', skills: [] }] },
];
// Pupil 0: L1 in September, L2 in October, V1 in November, V2 with no month; pupil 1: L1 in October.
const VALIDATED = {
  0: { L1: 'Septembre', '<b>L2</b>': 'Octobre', V1: 'Novembre', V2: '' },
  1: { L1: 'Octobre' },
};

let app;
let ids;
let other;
let database;
const charts = () => app.evaluate(async () => window.__kerbelleCharts ?? {});
/**
 * @param {string} name
 * @param {(data: ChartReadout) => boolean} [check]
 */
const chart = (name, check = () => true) =>
  waitFor(
    async () => {
      const data = (await charts())[name];
      return data && check(data) ? data : null;
    },
    { what: name },
  );

before(async () => {
  app = await launchApp({ env: quietEnv });
  await startupDone(app);
  database = await openDatabase(app);
  ids = await writeClassroom(database, {
    id: uuid(5),
    name: 'Grande Section',
    tree: TREE,
    pupils: ['Ana', 'Léo'],
    results: (pupil, id, title) => {
      const month = VALIDATED[pupil]?.[title];
      return month === undefined ? result() : result({ valid: true, obtainingMonth: month });
    },
  });
  // A second classroom: one pupil, L1 validated in March.
  other = await writeClassroom(database, {
    id: uuid(6),
    name: 'Moyenne Section',
    tree: TREE.slice(0, 1),
    pupils: ['Zoé'],
    results: (pupil, id, title) =>
      title === 'L1' ? result({ valid: true, obtainingMonth: 'Mars' }) : result(),
  });
  await reloadFromEntry(app);
});
after(() => app?.close());

test('the pupil radar and timeline: wrapped labels, null kept, months in order, markup as text', async () => {
  const [ana, leo] = ids.pupils;
  await push(app, `/${ids.classroom}/${ana}`);
  await waitFor(() => app.evaluate(async () => !!document.querySelector('.q-tree')), { what: 'the page' });
  await click(app, '.q-btn', "query_statsStatistiques de l'élève");
  const radar = await chart('studentSkillRadarData', (d) => d.labels.length > 0);
  assert.deepEqual(radar, {
    labels: [['EXPLORER'], ['LANGAGE'], ['VIVRE ENSEMBLE /', 'AUTONOMIE']],
    datasets: [
      {
        label: '',
        backgroundColor: 'rgba(51,255,55,0.2)',
        borderColor: 'rgba(251,155,55,1)',
        data: [null, 66.67, 100],
      },
    ],
  });
  assert.deepEqual(await chart('timelineData'), [
    { month: 'Septembre', skills: ['L1'] },
    { month: 'Octobre', skills: ['<b>L2</b>'] },
    { month: 'Novembre', skills: ['V1'] },
  ]);
  const timeline = await app.evaluate(async () =>
    [...document.querySelectorAll('.q-timeline-entry, .q-timeline__entry')].map((entry) => ({
      month: entry.querySelector('.q-timeline__title').textContent.trim(),
      skills: [...entry.querySelectorAll('.q-item')].map((item) => item.textContent.trim()),
      bold: entry.querySelector('b') !== null,
    })),
  );
  assert.deepEqual(timeline, [
    { month: 'Septembre', skills: ['L1'], bold: false },
    { month: 'Octobre', skills: ['<b>L2</b>'], bold: false },
    { month: 'Novembre', skills: ['V1'], bold: false },
  ]);

  // Another pupil while the card is shown reloads both views.
  await push(app, `/${ids.classroom}/${leo}`);
  assert.deepEqual(
    (await chart('studentSkillRadarData', (d) => d.datasets[0].data[1] !== 66.67)).datasets[0].data,
    [null, 33.33, null],
  );
  assert.deepEqual(await chart('timelineData', (d) => d.length === 1), [
    { month: 'Octobre', skills: ['L1'] },
  ]);
});

test('the classroom chart: twelve months, one dataset per domain title in order, colours as stored', async () => {
  await push(app, `/${ids.classroom}`);
  await waitFor(
    () =>
      app.evaluate(async () =>
        [...document.querySelectorAll('.q-btn')].some((b) =>
          b.textContent.includes('Statistiques de la classe'),
        ),
      ),
    { what: 'the classroom page' },
  );
  await click(app, '.q-btn', 'query_statsStatistiques de la classe');
  const data = await chart('progressByDomainByMonthData', (d) => d.datasets.length > 0);
  const months = (values) => [...Array(12)].map((_, i) => values[i] ?? 0);
  assert.deepEqual(data, {
    labels: [
      'Septembre',
      'Octobre',
      'Novembre',
      'Décembre',
      'Janvier',
      'Février',
      'Mars',
      'Avril',
      'Mai',
      'Juin',
      'Juillet',
      'Août',
    ],
    datasets: [
      { label: 'LANGAGE', backgroundColor: '#A8D0E6', data: months({ 0: 1, 1: 2 }) },
      { label: 'VIVRE ENSEMBLE / AUTONOMIE', backgroundColor: '#F76C6C', data: months({ 2: 1 }) },
    ],
  });
});

test('the classroom chart: its card shown with its data, following the classroom shown, asked again at each opening', async () => {
  const toggle = () => app.evaluate(async () => document.querySelector('.classroom-stats .q-btn').click());
  const cardShown = () =>
    app.evaluate(async () => document.querySelector('.classroom-stats .q-card') !== null);
  await push(app, `/${ids.classroom}`);
  await waitFor(() => app.evaluate(async () => document.querySelector('.classroom-stats .q-btn') !== null), {
    what: 'the classroom page',
  });
  if (await cardShown()) await toggle();
  await waitFor(async () => !(await cardShown()), { what: 'the card to close' });

  // What the page holds when the card first appears: the chart already has its data.
  await app.evaluate(async () => {
    delete (window.__kerbelleCharts ?? {}).progressByDomainByMonthData;
    const stats = document.querySelector('.classroom-stats');
    const seen = new MutationObserver(() => {
      if (!stats.querySelector('.q-card')) return;
      window.__cardFirstSeen = {
        data: (window.__kerbelleCharts?.progressByDomainByMonthData?.datasets.length ?? 0) > 0,
        canvas: stats.querySelector('.q-card canvas') !== null,
      };
      seen.disconnect();
    });
    seen.observe(stats, { childList: true, subtree: true });
  });
  await toggle();
  const first = await waitFor(() => app.evaluate(async () => window.__cardFirstSeen), { what: 'the card' });
  assert.deepEqual(first, { data: true, canvas: true });

  const march = (d) => d.datasets.length === 1 && d.datasets[0].data[6] === 1;
  const datasetOfZoe = {
    label: 'LANGAGE',
    backgroundColor: '#A8D0E6',
    data: [0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0],
  };
  // Another classroom while the card is shown: its own chart.
  await push(app, `/${other.classroom}`);
  assert.deepEqual((await chart('progressByDomainByMonthData', march)).datasets, [datasetOfZoe]);

  // Closed, a result changes, opened again: the chart shows the change.
  await toggle();
  await waitFor(async () => !(await cardShown()), { what: 'the card to close' });
  await database.execute('UPDATE student_skill SET data = $1 WHERE id = $2 AND student = $3', [
    result({ valid: true, obtainingMonth: 'Avril' }),
    other.nodes['<b>L2</b>'],
    other.pupils[0],
  ]);
  await toggle();
  const april = await chart('progressByDomainByMonthData', (d) => d.datasets[0]?.data[7] === 1);
  assert.deepEqual(april.datasets, [{ ...datasetOfZoe, data: [0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0] }]);
});
