#!/usr/bin/env bash
# Static checks, each failing on its first finding: the front end's types
# (vue-tsc over ui/tsconfig.json's projects: the page's code, its Vitest tests,
# the Node-side tools, the end-to-end tests and benchmarks as checked
# JavaScript) and lint (ESLint), and clang-tidy over the native sources
# of the compile database that scripts/build.sh writes into build/ (the
# program's own sources; tests, fuzzers and benchmarks are left out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source "$root/scripts/node-env.sh" "$root/build"
(cd ui && npx vue-tsc --build && npx eslint --max-warnings 0 .)
# .clang-tidy turns every warning into an error; run-clang-tidy exits non-zero on any.
run-clang-tidy -p build -quiet -j "$(nproc)" "^(?!.*/(tests|fuzz|bench)/).*/native/" >/tmp/kerbelle-clang-tidy.$$ 2>&1 || {
  grep -E 'error:|warning:' /tmp/kerbelle-clang-tidy.$$ | sort -u
  rm -f /tmp/kerbelle-clang-tidy.$$
  exit 1
}
rm -f /tmp/kerbelle-clang-tidy.$$
