#!/usr/bin/env bash
# Installs what is missing, builds and starts Kerbelle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node-env.sh" "$root/build"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/build/native/app/kerbelle"
