#!/usr/bin/env bash
# Configures and builds everything into build/ (front end included).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source "$root/scripts/node-env.sh" "$root/build"
(cd ui && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; })
cmake -S . -B build -G Ninja "$@"
cmake --build build
