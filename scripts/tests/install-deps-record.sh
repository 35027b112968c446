#!/usr/bin/env bash
# scripts/install-deps.sh against a fake apt and dpkg: what it records is what
# it installed itself (never git, nothing the machine had), whether or not apt
# finished, and --list prints what of the record is still installed.
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The machine's state: the packages it lacks, one a line; every other name is installed.
absent="$work/absent"
cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
for name; do :; done
grep -qx "\$name" "$absent" && exit 1
printf 'install ok installed'
STUB
# Installs what it is asked in order, and stops at a name listed in unavailable.
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
[ "\$1" = install ] || exit 0
for name; do
  case "\$name" in -*|install) continue ;; esac
  grep -qx "\$name" "$work/unavailable" && exit 100
  grep -vx "\$name" "$absent" >"$absent.new" || true
  mv "$absent.new" "$absent"
done
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
# A Node.js recent enough and an npm already pointed at the system's authorities.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/node"
printf '#!/bin/sh\n[ "$3" = cafile ] && echo /etc/ssl/certs/ca-certificates.crt\nexit 0\n' >"$work/bin/npm"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" KERBELLE_SETUP_RECORD="$work/record/installed"

failed=0
check() { # what, expected, actual
  if [ "$2" != "$3" ]; then
    printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3" >&2
    failed=1
  fi
}
listed() { "$script" --list | tr '\n' ' '; }

# case | absent before | unavailable | extra arguments | exit status | listed after
cases=(
  "a machine with git and the rest but cmake and sqlite3|cmake sqlite3|||0|cmake sqlite3 "
  "git installed by the set-up is not its own|git cmake|||0|cmake "
  "apt stops half-way: what it installed is recorded|cmake sqlite3 clang|sqlite3||100|clang cmake "
  "a caller's further package|lintian||lintian|0|lintian "
  "nothing missing, nothing recorded||||0|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r what before unavailable extra status expected <<<"$row"
  rm -rf "$work/record"
  printf '%s\n' $before >"$absent"
  printf '%s\n' $unavailable >"$work/unavailable"
  actual=0
  "$script" $extra >/dev/null 2>&1 || actual=$?
  check "$what: exit status" "$status" "$actual"
  check "$what: listed" "$expected" "$(listed)"
done

# Runs add to the record; the undo's list leaves out what is no longer installed, and names each once.
rm -rf "$work/record"
printf '%s\n' cmake sqlite3 >"$absent"
: >"$work/unavailable"
"$script" >/dev/null
printf '%s\n' sqlite3 >"$absent"
"$script" >/dev/null
check "two runs: each name once" "cmake sqlite3 " "$(listed)"
printf '%s\n' cmake >"$absent"
check "a recorded package removed since" "sqlite3 " "$(listed)"
rm -rf "$work/record"
check "no record: nothing to undo" "" "$(listed)"
exit "$failed"
