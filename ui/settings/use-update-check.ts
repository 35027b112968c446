import { onMounted, onUnmounted, ref } from 'vue';

import { AppError } from '../app/app-error';
import { type Bus, useBusEvent } from '../app/bus';
import { notifyError, notifySuccess } from '../app/notify';
import { useSettingsStore } from '../data/stores/settings';
import { getVersion } from '../shell/app';
import { invoke } from '../shell/core';
import { platform } from '../shell/os';
import { open } from '../shell/shell';
import {
  NO_VERSION_IN_REPLY,
  UPDATE_CHECK_DELAY,
  downloadUrl,
  isCheckDue,
  reduceVersion,
  rewriteChangelog,
} from './update-check';

/**
 * The update check of the calling component, from its mounting to its removal: the versions, the
 * changelog, the automatic check after the start-up delay, the check asked for on the bus, and the
 * download. The notice's own state is `isOpen`, set when a check finds another version.
 */
export function useUpdateCheck(bus: Bus) {
  const settings = useSettingsStore();

  const currentVersion = ref('');
  const latestVersion = ref('');
  const changelogText = ref('');
  const isOpen = ref(false);
  let timer: ReturnType<typeof setTimeout> | undefined;

  useBusEvent(bus, 'force-check-update', () => void forceCheck());

  /**
   * Records the time of an answered check. The record rewrites settings.json whole, so it waits for the
   * start-up load and is dropped when that load failed: the store would otherwise hold no settings of the
   * file's and replace them.
   */
  async function recordCheck(time: number): Promise<void> {
    if (await settings.configReady()) settings.setLastUpdateCheck(time);
  }

  /** Resolves with whether the server's version differs from the running one. */
  async function checkForUpdate(): Promise<boolean> {
    let reply: string;
    try {
      reply = await invoke<string>('get_version');
    } catch (reason) {
      console.error('Failed to check for updates:', reason);
      throw reason;
    }
    const version = reduceVersion(reply);
    // An answer with no version in it is no answer: nothing to show, nothing to record.
    if (version === '') {
      console.error('Failed to check for updates:', NO_VERSION_IN_REPLY);
      throw NO_VERSION_IN_REPLY;
    }
    latestVersion.value = version;
    await recordCheck(Date.now());
    const different = latestVersion.value !== currentVersion.value;
    if (different) isOpen.value = true;
    return different;
  }

  function loadChangelog(): Promise<void> {
    return invoke<string>('get_changelog').then(
      (text) => {
        changelogText.value = rewriteChangelog(text);
      },
      (reason) => {
        console.error(reason);
        notifyError('Impossible de récupérer le changelog');
      },
    );
  }

  async function forceCheck(): Promise<void> {
    let different: boolean;
    try {
      different = await checkForUpdate();
    } catch (reason) {
      const error = new AppError(reason);
      notifyError(`Erreur lors de la vérification des mises à jour : ${error.message}`);
      return;
    }
    void loadChangelog();
    if (!different) notifySuccess('Aucune mise à jour disponible');
  }

  async function automaticCheck(): Promise<void> {
    if (!(await settings.configReady())) return;
    if (!isCheckDue(settings.settings.lastUpdateCheck, Date.now())) return;
    // Logged by the check itself; the teacher is not told.
    await checkForUpdate().catch(() => undefined);
  }

  async function download(): Promise<void> {
    try {
      await open(downloadUrl(platform(), latestVersion.value));
    } catch (reason) {
      console.error('Failed to open download URL:', reason);
      notifyError("Impossible d'ouvrir l'URL de téléchargement");
    }
  }

  onMounted(async () => {
    try {
      currentVersion.value = await getVersion();
    } catch (reason) {
      console.error('Failed to get app version:', reason);
      return;
    }
    void loadChangelog();
    timer = setTimeout(() => void automaticCheck(), UPDATE_CHECK_DELAY);
  });

  onUnmounted(() => clearTimeout(timer));

  return { currentVersion, latestVersion, changelogText, isOpen, download };
}
