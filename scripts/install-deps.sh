#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Kerbelle.
# Arguments name further Debian packages a caller needs (the package test's
# lintian). Each package it installs itself is added to a record; with --list
# it changes nothing and prints the recorded packages still installed, one a
# line: what the undo of the set-up removes.
set -euo pipefail
list_only=false
if [ "${1:-}" = --list ]; then
  list_only=true
  shift
fi
# Root's, appended at every install, so that the undo leaves alone what the
# machine had before the set-up (a test names a record of its own).
record=${KERBELLE_SETUP_RECORD:-/var/lib/kerbelle-setup/installed}
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  nodejs npm
  libwebkit2gtk-4.1-dev libgtk-3-dev libegl-dev libgles-dev libwayland-dev libx11-dev libbrotli-dev libsqlite3-dev nlohmann-json3-dev libssl-dev
  libturbojpeg0-dev libspng-dev libexif-dev libstb-dev libcairo2-dev
  libcurl4-openssl-dev libicu-dev dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev libvips-tools libvips-dev clang
  webkit2gtk-driver xvfb xauth dbus-x11 x11-utils weston
  openbox clang-format clang-tidy imagemagick
  poppler-utils desktop-file-utils appstream sqlite3 locales xdotool
  "$@"
)
# The system's certificate bundle: a proxy's authority installed system-wide
# is in it, and the Node.js installed below must trust it too.
ca_bundle=/etc/ssl/certs/ca-certificates.crt
# The Node.js taken from the npm registry when Debian's is too old.
node_version=22.23.3

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
if $list_only; then
  [ -r "$record" ] || exit 0
  for p in $(sort -u "$record"); do
    if installed "$p"; then echo "$p"; fi
  done
  exit 0
fi

sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# npm writes its global configuration (Debian's: /etc/npmrc) with mode 0666,
# and root reads it at the next `sudo npm install -g` of this script: on every
# run, whoever wrote it, it is made root's alone to change.
seal_npm_global_config() {
  command -v npm >/dev/null || return 0
  local file
  file=$(npm config get globalconfig 2>/dev/null) || return 0
  [ -f "$file" ] || return 0
  if [ "$(stat -c %u:%g "$file")" != 0:0 ] || [ -n "$(find "$file" -perm /022)" ]; then
    "${sudo_cmd[@]}" chown root:root "$file"
    "${sudo_cmd[@]}" chmod go-w "$file"
  fi
}
# Records those of the packages named that are now installed, whether or not
# apt finished. git is never the set-up's own: the README's first step
# installs it, and the undo must not remove it.
record_installed() {
  local p new=()
  for p in "$@"; do
    if [ "$p" != git ] && installed "$p"; then new+=("$p"); fi
  done
  ((${#new[@]})) || return 0
  "${sudo_cmd[@]}" mkdir -p "$(dirname "$record")"
  printf '%s\n' "${new[@]}" | "${sudo_cmd[@]}" tee -a "$record" >/dev/null
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# A machine that already has Node.js from elsewhere needs neither nodejs nor npm from Debian.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/#nodejs/}"); missing=("${missing[@]/#npm/}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if ((${#missing[@]})); then
  "${sudo_cmd[@]}" apt-get update -qq
  # sudo's env_reset would drop the variable if it were set for sudo itself.
  # Recommended packages are not needed to build or test (about 300 packages
  # fewer on a fresh machine).
  status=0
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    status=$?
  record_installed "${missing[@]}"
  ((status == 0)) || exit "$status"
fi
seal_npm_global_config
# The front end's build tools need Node.js 20.19 or later; Debian 12's own is
# older, so take a pinned one from the npm registry when needed.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  "${sudo_cmd[@]}" env NODE_EXTRA_CA_CERTS="$ca_bundle" npm install -g --no-audit --no-fund "node@$node_version"
  hash -r
fi
# Unlike Debian's, that Node.js carries its own list of authorities: point its
# npm at the system's bundle (npm ci), and Node.js itself through the
# variable that scripts/build.sh and scripts/test-all.sh set.
if [ -r "$ca_bundle" ] && [ "$(npm config get cafile 2>/dev/null)" != "$ca_bundle" ]; then
  "${sudo_cmd[@]}" env NODE_EXTRA_CA_CERTS="$ca_bundle" npm config set --location=global cafile "$ca_bundle"
fi
seal_npm_global_config
