#!/usr/bin/env bash
# Installs the Debian packages into this machine, tests them and purges them
# again, leaving the machine as it was:
#
#   1. `scripts/package --test` builds them (or takes the .deb files in
#      $V93M_TEST_PACKAGES, e.g. a folder scripts/package made), installs
#      v93m-driver, v93m-emulator and v93m-printer-app with apt-get and runs
#      their tests, debian/tests (as autopkgtest runs them): a print
#      through the installed filter and emulator backend in a private
#      scheduler, the printer application's service printing through its
#      emulated printer, an upgrade from the previous build, and a purge;
#   2. checks that the CUPS directories, the systemd and package state and
#      every path of the packages are as before;
#   3. installs v93m-driver again, puts an owner's table file into the table
#      directory, removes the package and checks that only that file and its
#      directories are left.
#
#   package_install_test.sh SOURCE_DIR
#
# Needs root (it installs packages; cupsd runs filters as lp) and exits 77,
# which ctest reports as skipped, as any other user, when a tool is missing,
# or when the driver or the printer application is already on the machine
# (a package or a `cmake --install`), which this test must not replace or
# remove. ctest runs it alone (RUN_SERIAL): while it runs, the system's CUPS
# directories hold the driver.
set -uo pipefail
umask 022
export LC_ALL=C

SKIP=77
if [ $# -ne 1 ]; then
  echo "usage: $0 SOURCE_DIR" >&2
  exit 2
fi
src=$1

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing packages needs root; run the tests as root, as CI does"
  exit $SKIP
fi
for tool in apt-get dpkg dpkg-deb dpkg-buildpackage dh cupsd lpinfo lpadmin lpstat lp ipptool gs man; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/setup-deps installs it)"
    exit $SKIP
  fi
done
packages=(v93m-driver v93m-emulator v93m-printer-app)
for pkg in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed\|config-files\|unpacked'; then
    echo "SKIP: $pkg is installed on this machine; this test would remove it"
    exit $SKIP
  fi
done
serverbin=/usr/lib/cups
tables=/usr/share/Quorvane/tables/V93m
for f in "$serverbin/filter/rastertoV93m" "$serverbin/backend/v93memu" /usr/share/cups/model/V93m/V93m.ppd \
         /usr/bin/v93m-emulator /usr/bin/v93m-printer-app /lib/systemd/system/v93m-printer-app.service "$tables" \
         /var/lib/v93m-printer-app /var/spool/v93m-printer-app; do
  if [ -e "$f" ]; then
    echo "SKIP: $f exists (a cmake --install?); this test would overwrite and then remove it"
    exit $SKIP
  fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
note() { echo "-- $*"; }

tree=$(mktemp -d /tmp/v93m-pkg.XXXXXX)
owner_file=""

export DEBIAN_FRONTEND=noninteractive
# Other programs may hold the package database for a while (another apt-get).
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)

cleanup() {
  local rc=$?
  # Leave the machine as it was, whatever failed.
  local installed=()
  for pkg in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed\|config-files\|unpacked' &&
      installed+=("$pkg")
  done
  if [ ${#installed[@]} -gt 0 ]; then
    echo "-- removing ${installed[*]} left installed"
    "${apt[@]}" purge "${installed[@]}" >>"$tree/apt.log" 2>&1
  fi
  if [ -n "$owner_file" ]; then
    rm -f "$owner_file"
    rmdir -p --ignore-fail-on-non-empty "$tables" 2>/dev/null
  fi
  if [ "$failures" -ne 0 ] || [ "$rc" -ne 0 ]; then
    [ -f "$tree/apt.log" ] && { echo "---- apt-get ----"; tail -n 40 "$tree/apt.log"; }
  fi
  if [ -n "${V93M_KEEP_PACKAGE_TREE:-}" ]; then echo "kept $tree"; else rm -rf "$tree"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# What lies in the CUPS directories, the systemd and package state and
# wherever a v93m file could be, to compare before and after (a maintainer
# script or the service could leave files the .deb files lack).
snapshot() {
  {
    find /usr/lib/cups /usr/share/cups /usr/share/Quorvane /etc/cups /etc/systemd /lib/systemd/system \
      /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-user-helper-enabled 2>/dev/null
    # The printer application's settings, state, spool and socket (only
    # these names: the application's own tests put sockets of other names
    # into /run while they run).
    ls -d /etc/default/v93m-printer-app /var/lib/v93m-printer-app /var/spool/v93m-printer-app \
      /run/v93m-printer-app.sock 2>/dev/null
    find /usr/bin /usr/share/doc /usr/share/man -iname '*v93m*' 2>/dev/null
  } | sort
}
snapshot >"$tree/before.txt"

# --- Build, install, run debian/tests, purge -----------------------------------
debs=$tree/debs
from=()
if [ -n "${V93M_TEST_PACKAGES:-}" ]; then
  debs=$V93M_TEST_PACKAGES
  from=(--from "$debs")
  note "packages from $debs"
fi
t0=$(date +%s)
"$src/scripts/package" --no-lintian --out "$debs" --test "${from[@]}" >"$tree/package.log" 2>&1
rc=$?
grep -E '^(ok|FAIL|SKIP|--)|^package' "$tree/package.log" | sed 's/^ *//'
if [ "$rc" -eq 0 ]; then
  pass "scripts/package --test: the packages build, install, pass debian/tests and purge ($(($(date +%s) - t0)) s)"
else
  tail -n 60 "$tree/package.log"
  fail "scripts/package --test exited $rc"
fi
driver_deb=$(ls "$debs"/v93m-driver_*.deb 2>/dev/null | head -n 1)
if [ -z "$driver_deb" ]; then
  echo "FAIL: no v93m-driver package in $debs"
  exit 1
fi

# Paths a package ships, directories included, without the leading dot.
deb_paths() { dpkg-deb -c "$1" | awk '{ p = $6; sub(/^\./, "", p); sub(/\/$/, "", p); if (p != "") print p }'; }
installed_ok() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }
# The shipped paths that are there after the purge are those other
# packages share (/usr, /usr/share/man/man8, ...; the purge test checked
# that nothing else is left): they stay.
for deb in "$debs"/*.deb; do deb_paths "$deb"; done | sort -u >"$tree/shipped.txt"
while read -r p; do [ -e "$p" ] && echo "$p"; done <"$tree/shipped.txt" >"$tree/existing.txt"
# new_paths LIST-FILE: the listed paths that exist now and did not before.
new_paths() { while read -r p; do [ -e "$p" ] && ! grep -qxF "$p" "$tree/existing.txt" && echo "$p"; done <"$1"; }

snapshot >"$tree/after.txt"
extra=$(comm -13 "$tree/before.txt" "$tree/after.txt")
[ -z "$extra" ] && pass "the CUPS, systemd and v93m paths are as before the install" ||
  fail "new after the purge: $(echo $extra)"

# --- An owner's table file keeps the table directory -------------------------
if "${apt[@]}" install --no-install-recommends "$driver_deb" >>"$tree/apt.log" 2>&1 && installed_ok v93m-driver; then
  # Not a table the filter would read: filters run by other tests at the
  # same time must not pick it up (a table of zeros prints black).
  owner_file=$tables/owner-notes.txt
  echo "the owner's file" >"$owner_file"
  "${apt[@]}" remove v93m-driver >>"$tree/apt.log" 2>&1 || fail "apt-get remove with an owner's table file"
  [ -f "$owner_file" ] && pass "removal keeps the owner's table file" || fail "removal deleted $owner_file"
  left=$(new_paths "$tree/shipped.txt")
  expected=$(printf '%s\n' /usr/share/Quorvane /usr/share/Quorvane/tables "$tables")
  [ "$left" = "$expected" ] && pass "only the table directory and its parents are left" ||
    fail "left behind with an owner's table file: $(echo $left)"
else
  fail "apt-get install of v93m-driver (second time)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package install checks passed"
exit 0
