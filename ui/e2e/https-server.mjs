// A local HTTPS server standing in for the update server: a self-signed certificate for 127.0.0.1, made
// with openssl, that the test build trusts through KERBELLE_TEST_UPDATE_CA_FILE.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

/**
 * @typedef {object} UpdateServer
 * @property {https.Server} server
 * @property {{ KERBELLE_TEST_UPDATE_SERVER_URL: string, KERBELLE_TEST_UPDATE_CA_FILE: string }} env
 *   what the program needs to ask this server and trust its certificate
 * @property {() => void} close ends the server and the connections it holds
 */

/**
 * Serves `handler` on a free port of 127.0.0.1; the key and the certificate are written into `folder`.
 * @param {string} folder
 * @param {import('node:http').RequestListener} handler
 * @returns {Promise<UpdateServer>}
 */
export async function startUpdateServer(folder, handler) {
  const key = path.join(folder, 'key.pem');
  const cert = path.join(folder, 'cert.pem');
  execFileSync(
    'openssl',
    [
      ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '1'],
      ['-subj', '/CN=kerbelle test', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert],
    ].flat(),
    { stdio: 'ignore' },
  );
  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, handler);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    server,
    env: { KERBELLE_TEST_UPDATE_SERVER_URL: `https://127.0.0.1:${port}`, KERBELLE_TEST_UPDATE_CA_FILE: cert },
    close() {
      server.close();
      server.closeAllConnections();
    },
  };
}
