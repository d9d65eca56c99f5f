# Shared helpers of the package tests in this folder (sourced). They run
# against the installed packages, from the top of the source tree, as
# autopkgtest runs them (or `scripts/package --test`, which runs them the
# same way where autopkgtest is not at hand).
set -uo pipefail
umask 022
export LC_ALL=C

SKIP=77
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
note() { echo "-- $*"; }

# A scratch folder that lp can reach (cupsd's filters and backends run as lp).
scratch=$(mktemp -d "${AUTOPKGTEST_TMP:-/tmp}/v93m-test.XXXXXX")
chmod 755 "$scratch"

installed_ok() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }
# The installed version of a package ("" when it is not installed).
installed_version() { installed_ok "$1" && dpkg-query -W -f='${Version}' "$1"; }

# check_man SECTION NAME: the page is found, names itself, and formats
# without a warning (man exits 0 on warnings: its error output counts).
check_man() {
  local sec=$1 name=$2 text warnings
  text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -P cat "$sec" "$name" 2>"$scratch/man.err" | col -b)
  if echo "$text" | grep -q "^NAME" && echo "$text" | grep -q "$name"; then
    pass "man $sec $name"
  else
    fail "man $sec $name: $(head -n 3 "$scratch/man.err")"
  fi
  warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$(man -w "$sec" "$name" 2>/dev/null)" 2>&1 >/dev/null)
  [ -z "$warnings" ] && pass "man $sec $name formats without warnings" || fail "man $sec $name warnings: $warnings"
}

# check_mode PATH "OWNER MODE"
check_mode() {
  local mode
  mode=$(stat -c '%U %a' "$1" 2>/dev/null)
  [ "$mode" = "$2" ] && pass "$1 is $2" || fail "$1 is '$mode', not $2"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
