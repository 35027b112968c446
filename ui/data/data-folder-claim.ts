// One program per data folder: the host holds a lock on the folder's data.sqlite for as long as the program
// runs, and refuses, in French, a folder whose data another program holds.
import { invoke } from '../shell/core';

/** How a claim ended: held until the program ends, or not held and left to SQLite to meet the fault. */
export type DataClaim = 'claimed' | 'unlockable' | 'unopened';

/**
 * Claims `folder` for this program before anything opens its database or writes its settings; rejects with
 * the host's French text when another program holds it.
 */
export function claimDataFolder(folder: string): Promise<DataClaim> {
  return invoke<DataClaim>('claim_data_folder', { path: folder });
}

/** Rejects with the host's French text when another program holds `folder`'s data. */
export async function checkDataFolderFree(folder: string): Promise<void> {
  await invoke('check_data_folder', { path: folder });
}
