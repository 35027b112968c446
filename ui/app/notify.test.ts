import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createApp } from 'vue';
import { Notify, Quasar } from 'quasar';
import { notificationText, notifyError, notifyLasting, notifySuccess } from './notify';

// The plugin defines create() when it is installed.
beforeAll(() => {
  createApp({ render: () => null }).use(Quasar, { plugins: { Notify } });
});

afterEach(() => vi.restoreAllMocks());

describe('notification text', () => {
  it.each([
    { value: 'Base données non initialisée', text: 'Base données non initialisée' },
    { value: new Error('Impossible'), text: 'Impossible' },
    { value: new TypeError('mauvais type'), text: 'mauvais type' },
    { value: 42, text: '42' },
    { value: '', text: '' },
    { value: undefined, text: undefined },
    { value: null, text: undefined },
  ])('shows $value as $text', ({ value, text }) => {
    expect(notificationText(value)).toBe(text);
  });
});

describe('notifications', () => {
  it('gives an error exactly its message, without its name, and the colour "negative"', () => {
    const create = vi.spyOn(Notify, 'create').mockImplementation(() => () => {});
    notifyError(new Error('Refusé'));
    notifyError('Error: Refusé');
    notifyError('Aucun élève ou classe sélectionné');
    expect(create.mock.calls).toEqual([
      [{ message: 'Refusé', color: 'negative' }],
      [{ message: 'Refusé', color: 'negative' }],
      [{ message: 'Aucun élève ou classe sélectionné', color: 'negative' }],
    ]);
  });

  it('tells the cause of a system text, in every error it shows, and leaves other texts alone', () => {
    const create = vi.spyOn(Notify, 'create').mockImplementation(() => () => {});
    const full = 'error returned from database: (code: 13) database or disk is full';
    notifyError(full);
    notifyError(new Error(full));
    notifyError("Impossible d'initialiser la configuration");
    expect(create.mock.calls.map(([options]) => (options as { message: string }).message)).toEqual([
      `Le disque est plein. Détail technique : ${full}`,
      `Le disque est plein. Détail technique : ${full}`,
      "Impossible d'initialiser la configuration",
    ]);
  });

  it('keeps a lasting notification until it is closed', () => {
    const create = vi.spyOn(Notify, 'create').mockImplementation(() => () => {});
    notifyLasting('Le dossier de données « /media/cle » est introuvable : la clé USB est-elle branchée ?');
    expect(create.mock.calls).toEqual([
      [
        {
          message: 'Le dossier de données « /media/cle » est introuvable : la clé USB est-elle branchée ?',
          color: 'negative',
          timeout: 0,
          actions: [{ icon: 'close', color: 'white', round: true, 'aria-label': 'Fermer' }],
        },
      ],
    ]);
  });

  it('shows nothing for a missing value', () => {
    const create = vi.spyOn(Notify, 'create').mockImplementation(() => () => {});
    notifyError(undefined);
    expect(create).not.toHaveBeenCalled();
  });

  it('confirms a success in the colour "secondary"', () => {
    const create = vi.spyOn(Notify, 'create').mockImplementation(() => () => {});
    notifySuccess("L'élève Léa a été créé");
    expect(create.mock.calls).toEqual([[{ message: "L'élève Léa a été créé", color: 'secondary' }]]);
  });
});
