// Runs the database benchmark by hand (it is no test and asserts nothing):
//   cd ui && KERBELLE_BRIDGE=<kerbelle-bridge> npx vitest run --config bench/database/vitest.config.ts [db|growth]
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    environment: 'node',
    include: ['bench/database/db-bench.ts', 'bench/database/growth-bench.ts'],
    testTimeout: 600_000,
    hookTimeout: 60_000,
  },
});
