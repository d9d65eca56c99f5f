#!/usr/bin/env bash
# Installs the Debian packages into this machine and removes them again:
#
#   1. builds them with scripts/package (or takes the .deb files in
#      $V93M_TEST_PACKAGES, e.g. a folder scripts/package made);
#   2. installs v93m-driver and v93m-emulator with apt-get;
#   3. checks the installed files, `man rastertoV93m`, that a private
#      scheduler using the system's CUPS directories lists the model
#      (`lpinfo -m`) and the emulator's device (`lpinfo -v`), and prints one
#      sheet through the installed filter and backend;
#   4. removes both packages and checks that nothing of them is left;
#   5. installs v93m-driver again, puts an owner's table file into the table
#      directory, removes the package and checks that only that file and its
#      directories are left.
#
#   package_install_test.sh SOURCE_DIR
#
# Needs root (it installs packages; cupsd runs filters as lp) and exits 77,
# which ctest reports as skipped, as any other user, when a tool is missing,
# or when the driver is already on the machine (a package or a
# `cmake --install`), which this test must not replace or remove.
# ctest runs it alone (RUN_SERIAL): while it runs, the system's CUPS
# directories hold the driver.
set -uo pipefail
umask 022
. "$(dirname "$0")/../support/private_cupsd.sh"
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
for pkg in v93m-driver v93m-emulator; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed\|config-files\|unpacked'; then
    echo "SKIP: $pkg is installed on this machine; this test would remove it"
    exit $SKIP
  fi
done
serverbin=/usr/lib/cups
ppd=/usr/share/cups/model/V93m/V93m.ppd
tables=/usr/share/Quorvane/tables/V93m
for f in "$serverbin/filter/rastertoV93m" "$serverbin/backend/v93memu" "$ppd" /usr/bin/v93m-emulator "$tables"; do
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
chmod 755 "$tree" # lp must reach the job files and the scenario
sock=$tree/cups.sock
cupsd_pid=""
owner_file=""

export DEBIAN_FRONTEND=noninteractive
# Other programs may hold the package database for a while (another apt-get).
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)

cleanup() {
  local rc=$?
  stop_private_cupsd
  # Leave the machine as it was, whatever failed.
  local installed=()
  for pkg in v93m-driver v93m-emulator; do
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
    [ -f "$tree/log/error_log" ] && { echo "---- scheduler log ----"; tail -n 40 "$tree/log/error_log"; }
  fi
  if [ -n "${V93M_KEEP_PACKAGE_TREE:-}" ]; then echo "kept $tree"; else rm -rf "$tree"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The packages -------------------------------------------------------------
debs=$tree/debs
if [ -n "${V93M_TEST_PACKAGES:-}" ]; then
  debs=$V93M_TEST_PACKAGES
  note "packages from $debs"
else
  t0=$(date +%s)
  if ! "$src/scripts/package" --no-lintian --out "$debs" >"$tree/package.log" 2>&1; then
    tail -n 40 "$tree/package.log"
    echo "FAIL: scripts/package"
    exit 1
  fi
  note "packages built in $(($(date +%s) - t0)) s"
fi
driver_deb=$(ls "$debs"/v93m-driver_*.deb 2>/dev/null | head -n 1)
emulator_deb=$(ls "$debs"/v93m-emulator_*.deb 2>/dev/null | head -n 1)
if [ -z "$driver_deb" ] || [ -z "$emulator_deb" ]; then
  echo "FAIL: no v93m-driver or v93m-emulator package in $debs"
  exit 1
fi

# Paths a package ships, directories included, without the leading dot.
deb_paths() { dpkg-deb -c "$1" | awk '{ p = $6; sub(/^\./, "", p); sub(/\/$/, "", p); if (p != "") print p }'; }
# What lies in the CUPS directories and wherever a v93m file could be, to
# compare before and after (a maintainer script could leave files the .deb
# lacks).
snapshot() {
  {
    find /usr/lib/cups /usr/share/cups /usr/share/Quorvane /etc/cups 2>/dev/null
    find /usr/bin /usr/share/doc /usr/share/man -iname '*v93m*' 2>/dev/null
  } | sort
}
installed_ok() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }
# Status of a removed package: "" when dpkg has forgotten it.
left_status() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null; }

snapshot >"$tree/before.txt"
# The shipped paths that exist already (/usr, /usr/share/man/man8, ...) stay.
(deb_paths "$driver_deb"; deb_paths "$emulator_deb") | sort -u >"$tree/shipped.txt"
while read -r p; do [ -e "$p" ] && echo "$p"; done <"$tree/shipped.txt" >"$tree/existing.txt"
# new_paths LIST-FILE: the listed paths that exist now and did not before.
new_paths() { while read -r p; do [ -e "$p" ] && ! grep -qxF "$p" "$tree/existing.txt" && echo "$p"; done <"$1"; }

# --- Install both ---------------------------------------------------------------
if "${apt[@]}" install --no-install-recommends "$driver_deb" "$emulator_deb" >"$tree/apt.log" 2>&1 &&
   installed_ok v93m-driver && installed_ok v93m-emulator; then
  pass "apt-get installs v93m-driver and v93m-emulator"
else
  echo "FAIL: apt-get install"
  tail -n 30 "$tree/apt.log"
  exit 1
fi

# Installed files: a filter and a backend cupsd accepts (root, not writable
# by others; the backend 0755 so that it runs as lp), the PPD, the table
# directory, the emulator program.
for f in "$serverbin/filter/rastertoV93m" "$serverbin/filter/commandtoV93m" "$serverbin/backend/v93memu" /usr/bin/v93m-emulator; do
  mode=$(stat -c '%U %a' "$f" 2>/dev/null)
  [ "$mode" = "root 755" ] && pass "$f is root 755" || fail "$f is '$mode'"
done
[ -f "$ppd" ] && pass "PPD installed as $ppd" || fail "no $ppd"
[ -d "$tables" ] && pass "table directory $tables created" || fail "no table directory $tables"
[ -f /usr/share/doc/v93m-emulator/README.md ] && pass "the emulator README is installed uncompressed" ||
  fail "no /usr/share/doc/v93m-emulator/README.md (v93m-emulator(1) points to it)"

# Every man page is found and formats without a warning.
for page in 8:rastertoV93m 8:commandtoV93m 1:v93m-emulator 8:v93memu; do
  sec=${page%%:*} name=${page#*:}
  text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -P cat "$sec" "$name" 2>"$tree/man.err" | col -b)
  if echo "$text" | grep -q "^NAME" && echo "$text" | grep -q "$name"; then
    pass "man $sec $name"
  else
    fail "man $sec $name: $(head -n 3 "$tree/man.err")"
  fi
  warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$(man -w "$sec" "$name" 2>/dev/null)" 2>&1 >/dev/null)
  [ -z "$warnings" ] && pass "man $sec $name formats without warnings" ||
    fail "man $sec $name warnings: $warnings"
done
if MANWIDTH=80 man -P cat 8 rastertoV93m 2>/dev/null | grep -q 'V93M_TABLE_DIR'; then
  pass "rastertoV93m(8) documents V93M_TABLE_DIR"
else
  fail "rastertoV93m(8) does not mention V93M_TABLE_DIR"
fi

# --- A private scheduler on the system's CUPS directories -------------------
# Its own configuration, state, spool and socket; the programs and data of
# the system, where the packages put the driver.
mkdir -p "$tree"/{etc/ppd,cache,run,spool/tmp,log}
if start_private_cupsd "$tree" "$sock" "$serverbin" /usr/share/cups; then
  if lpinfo -h "$sock" -m 2>/dev/null | grep -q '^V93m/V93m.ppd '; then
    pass "lpinfo -m lists V93m/V93m.ppd"
  else
    fail "lpinfo -m does not list the installed model"
  fi
  # The cups package's trigger runs the installed ppd-updater file's
  # expressions over `lpinfo -m` and each queue's NickName: they must pick
  # this model, also for a queue made by an older version of the driver.
  updater=/usr/share/cups/ppd-updaters/v93m-driver.ppd-updater
  if [ -f "$updater" ] && (
       . "$updater"
       lpinfo -h "$sock" -m 2>/dev/null | grep -E $DRIVER_REGEXP | grep -q 'Quorvane V93m' &&
       [ "$(echo 'Quorvane V93m, 0.9' | perl -p -e "$GENNICKNAME_REGEXP")" = "Quorvane V93m" ]
     ); then
    pass "the ppd-updater file selects the model for existing queues"
  else
    fail "the ppd-updater file $updater is missing or selects nothing"
  fi
  if lpinfo -h "$sock" -v 2>/dev/null | grep -q '^direct v93memu'; then
    pass "lpinfo -v lists the v93memu device"
  else
    fail "lpinfo -v does not list the emulator backend"
  fi

  # One 6 x 8 sheet (the default ribbon of the emulated printer) through the installed filter and backend.
  mkdir -p "$tree/rec" && chown lp:lp "$tree/rec"
  if lpadmin -h "$sock" -p emu -E -v "v93memu:/?record=$tree/rec" -m V93m/V93m.ppd 2>"$tree/lpadmin.err"; then
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=442.58 \
      -dDEVICEHEIGHTPOINTS=584.18 -dFIXEDMEDIA -sOutputFile="$tree/page.pdf" \
      -c '0 0 1 setrgbcolor 0 0 442.58 584.18 rectfill showpage' && chmod 644 "$tree/page.pdf"
    job=$(lp -h "$sock" -d emu -o PageSize=P6x8 "$tree/page.pdf" 2>&1 | sed -n 's/^request id is emu-\([0-9]*\) .*/\1/p')
    # The backend writes the summary when the job's data has ended.
    summary=$tree/rec/job-$job/summary.json
    for _ in $(seq 300); do
      [ -n "$job" ] && [ -s "$summary" ] && break
      sleep 0.2
    done
    if [ -n "$job" ] && grep -Eq '"sheets_printed": *1([,}]|$)' "$summary" 2>/dev/null; then
      pass "a job through the installed filter and backend prints one sheet"
    else
      fail "job '$job' through the installed filter and backend printed no sheet: $(cat "$summary" 2>/dev/null)"
    fi
  else
    fail "lpadmin with the installed model: $(cat "$tree/lpadmin.err")"
  fi
else
  cat "$tree/log/cupsd.out"
  fail "the private cupsd did not start"
fi
stop_private_cupsd

# --- Remove both: nothing is left --------------------------------------------
if "${apt[@]}" remove v93m-driver v93m-emulator >>"$tree/apt.log" 2>&1; then
  pass "apt-get removes both packages"
else
  fail "apt-get remove"
fi
for pkg in v93m-driver v93m-emulator; do
  status=$(left_status "$pkg")
  [ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] && pass "$pkg is gone from dpkg" ||
    fail "$pkg left as '$status' after remove"
done
left=$(new_paths "$tree/shipped.txt")
[ -z "$left" ] && pass "no file or directory of the packages is left" || fail "left behind: $(echo $left)"
snapshot >"$tree/after.txt"
extra=$(comm -13 "$tree/before.txt" "$tree/after.txt")
[ -z "$extra" ] && pass "the CUPS directories and v93m paths are as before the install" ||
  fail "new after removal: $(echo $extra)"

# --- An owner's table file keeps the table directory -------------------------
if "${apt[@]}" install --no-install-recommends "$driver_deb" >>"$tree/apt.log" 2>&1 && installed_ok v93m-driver; then
  owner_file=$tables/CCPPro.bin
  head -c 107811 /dev/zero >"$owner_file"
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
