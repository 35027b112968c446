#!/usr/bin/env bash
# Builds the Debian package (a release build, so not part of test-all.sh) and
# checks it: lintian without error or warning and with the hardening flags
# in place, the installed desktop entry and AppStream record valid, every
# icon at its size, no benchmark code, no dead address. Extra arguments go to
# package.sh's CMake configuration.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/node-env.sh" "${KERBELLE_PACKAGE_BUILD_DIR:-$root/build-package}"
"$root/scripts/install-deps.sh" lintian
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/scripts/package.sh" "$work" "$@" | tee "$work/package.log"
deb=$(tail -n 1 "$work/package.log")
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

echo "== lintian $deb"
# Information tags are shown too: the hardening ones count as failures.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" ||
  fail "lintian reports errors or warnings"
if grep -E '^[EWI]: .*hardening-' "$work/lintian.txt"; then fail "lintian: compiled without Debian's hardening flags"; fi

tree="$work/tree"
dpkg-deb -x "$deb" "$tree"
echo "== desktop-file-validate"
desktop-file-validate "$tree/usr/share/applications/kerbelle.desktop" || fail "desktop entry"
echo "== appstreamcli validate"
appstreamcli validate --no-net --pedantic --strict "$tree"/usr/share/metainfo/*.metainfo.xml || fail "AppStream record"

echo "== icons"
for expected in 32x32:32 128x128:128 128x128@2:256; do
  folder=${expected%%:*} size=${expected##*:}
  png="$tree/usr/share/icons/hicolor/$folder/apps/kerbelle.png"
  if [ ! -f "$png" ]; then
    fail "no icon in $folder"
  elif ! file -b "$png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA"; then
    fail "$folder icon: $(file -b "$png")"
  fi
done
svg="$tree/usr/share/icons/hicolor/scalable/apps/kerbelle.svg"
grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" || fail "no scalable icon"

echo "== no benchmark code"
# The benchmarks' scheme, floors, step handlers and recorder are compiled into
# benchmark builds only (KERBELLE_BUILD_BENCH). The installed executable is
# stripped, so the texts that name them are what would show them.
exe="$tree/usr/lib/kerbelle/bin/kerbelle"
if [ ! -x "$exe" ]; then
  fail "no executable at ${exe#"$tree"}"
elif strings -a "$exe" |
  grep -E 'bench(Step|Floor|TextFloor|ReadNull|TextOnly)|KERBELLE_BENCH_SCHEME|Bench(Recorder|Extras)|bench:'; then
  fail "the executable holds benchmark code"
fi
if dpkg-deb -c "$deb" | grep -E 'sql-direct|bench'; then fail "the package holds benchmark files"; fi

echo "== addresses"
# The update server's placeholder answers nothing: nothing in the package's
# metadata or documents may point people there.
if dpkg-deb -f "$deb" | grep -i '^Homepage:'; then fail "Homepage field"; fi
if grep -rl "update.kerbelle-app.fr" "$tree/usr/share"; then fail "dead address in the documents"; fi

if ((failed)); then exit 1; fi
echo "package checks passed: $deb"
