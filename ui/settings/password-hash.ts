import { invoke } from '../shell/core';

/**
 * The stored form of a password, made by the host: 64 upper-case hexadecimal digits. The text goes as
 * typed, null included (a field emptied with its clear icon), so that the host refuses it by itself.
 */
export function passwordHash(text: string | null): Promise<string> {
  return invoke<string>('get_sha256_hash', { strToHash: text });
}
