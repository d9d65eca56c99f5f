#!/usr/bin/env bash
# Runs CUPS's own conformance scripts (cups-ipp-utils) against the printer
# application: ipp-everywhere.test (which includes ipp-2.0.test) and
# get-printer-attributes.test. Every subtest must pass except those listed
# below, which fail because of PAPPL 1.3.1 itself; each of those may fail
# only for the reason given.
#
#   conformance_test.sh APP ...
APP=$1
. "$(dirname "$0")/app_lib.sh"
suite=/usr/share/cups/ipptool
[ -f "$suite/ipp-everywhere.test" ] || { echo "SKIP: $suite/ipp-everywhere.test is missing (cups-ipp-utils)"; exit $SKIP; }

# Subtest name | the only attribute its failure may name | why.
known_exceptions=(
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|overrides-supported|PAPPL 1.3.1 does not implement the overrides job attribute, so it never reports overrides-supported"
)

pa_start
pa_add_printer V93m "v93memu:/?record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
uri=$(printer_uri V93m)

# ipptool prints a failed subtest as "NAME [FAIL]" followed by its
# EXPECTED/GOT lines.
check_run() {
  local script=$1 out="$tree/$(basename "$1").out"
  (cd "$suite" && ipptool -t -V 2.0 "$uri" "$script") >"$out" 2>&1
  local passed failed_names name ex allowed expected
  passed=$(grep -c '\[PASS\]' "$out")
  note "$script: $passed subtests passed"
  [ "$passed" -gt 0 ] || fail "$script ran no subtest"
  while IFS= read -r name; do
    allowed=""
    for ex in "${known_exceptions[@]}"; do
      if [ "${ex%%|*}" = "$name" ]; then allowed=$ex; fi
    done
    if [ -z "$allowed" ]; then
      fail "$script: $name"
      sed -n "/$(printf '%s' "$name" | sed 's/[][\/.*^$]/\\&/g') *\[FAIL\]/,/\[\(PASS\|FAIL\|SKIP\)\]/p" "$out" | sed -n '2,12p'
      continue
    fi
    local attr=${allowed#*|}; attr=${attr%%|*}
    expected=$(sed -n "/$(printf '%s' "$name" | sed 's/[][\/.*^$]/\\&/g') *\[FAIL\]/,/\[\(PASS\|FAIL\|SKIP\)\]/p" "$out" |
               grep -E 'EXPECTED|GOT' | grep -v "$attr")
    if [ -n "$expected" ]; then
      fail "$script: $name fails for more than its known reason: $expected"
    else
      note "known PAPPL 1.3.1 exception: $name (${allowed##*|})"
    fi
  done < <(sed -n 's/^ *\(.*[^ ]\) *\[FAIL\]$/\1/p' "$out")
}

check_run ipp-everywhere.test
check_run get-printer-attributes.test
pa_finish
