#!/usr/bin/env bash
# Builds the Debian package <folder>/kerbelle_<version>_amd64.deb from a
# release configuration of this tree (no tests, so no test-only settings).
# Installs what is missing first, as scripts/run.sh does. Extra arguments go
# to the CMake configuration.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <folder> [cmake options...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
shift
build=${KERBELLE_PACKAGE_BUILD_DIR:-$root/build-package}
source "$root/scripts/node-env.sh" "$build"
"$root/scripts/install-deps.sh"
(cd "$root/ui" && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; })
# Debian's compiler and linker flags for packages, full hardening included
# (stack protector, fortified functions, read-only relocations bound at
# start), and its optimisation level: the Release configuration adds only
# NDEBUG. Taken from the tree's root, which the file-prefix maps refer to.
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
flag() { (cd "$root" && dpkg-buildflags --get "$1"); }
cppflags=$(flag CPPFLAGS)
ldflags=$(flag LDFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKERBELLE_BUILD_TESTS=OFF -DKERBELLE_BUILD_BENCH=OFF -DKERBELLE_BUILD_FUZZ=OFF \
  "-DCMAKE_C_FLAGS=$cppflags $(flag CFLAGS)" "-DCMAKE_CXX_FLAGS=$cppflags $(flag CXXFLAGS)" \
  -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "$@"
cmake --build "$build"
rm -rf "$build/packages"
(cd "$build" && cpack --config CPackConfig.cmake -B "$build/packages")
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="kerbelle_${version}_$(dpkg --print-architecture).deb"
mv "$build/packages/$deb" "$out/$deb"
echo "$out/$deb"
