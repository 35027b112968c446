import { invoke } from '../shell/core';

/** The stored form of a password, made by the host: 64 upper-case hexadecimal digits. */
export function passwordHash(text: string): Promise<string> {
  return invoke<string>('get_sha256_hash', { strToHash: text });
}
