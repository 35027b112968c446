#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native unit tests
# (CTest), front-end tests (Vitest, against the real native bridge) and the
# end-to-end tests in the real window under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source "$root/scripts/node-env.sh" "$root/build"
source "$root/scripts/phases.sh"
phase "install" "$root/scripts/install-deps.sh"
phase "build" "$root/scripts/build.sh"
# Formatting is part of the checks: C++ by clang-format, the front end by its own formatter.
phase "format" bash -c "git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror && cd ui && npx prettier --check ."
# The static checks need only the sources and the compile database: they run
# beside the tests, on the CPU the end-to-end tests leave while they wait on
# windows, and give their verdict at the end.
phase_beside "lint" "$root/scripts/lint.sh"
phase "ctest" ctest --test-dir build --output-on-failure -j"$(nproc)"
export KERBELLE_BRIDGE="$root/build/native/shell/headless/kerbelle-bridge"
export KERBELLE_EXE="$root/build/native/app/kerbelle"
phase "vitest" bash -c "cd ui && npx vitest run"
# The booklet's tests run as on a French desktop: fr_FR.UTF-8 compiled into build/ and found through
# LOCPATH, the machine's own locales left as they are.
phase "french locale" bash -c 'mkdir -p build/locale && localedef -i fr_FR -f UTF-8 build/locale/fr_FR.UTF-8'
phase "end-to-end" bash -c 'cd ui && { xvfb-run -a -s "-screen 0 1600x1200x24" node --test --test-concurrency=1 $(ls e2e/*.test.mjs | grep -v "^e2e/print"); others=$?
  LOCPATH=$PWD/../build/locale LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 xvfb-run -a -s "-screen 0 1600x1200x24" node --test --test-concurrency=1 e2e/print*.test.mjs && exit $others; }'
phase_join
