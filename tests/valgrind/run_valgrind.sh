#!/usr/bin/env bash
# One whole job (a 6 x 8 sheet) through the filter under valgrind's
# memcheck, the printer played by the emulator. Passes when the print
# succeeds and memcheck reports no error and no definite, indirect or
# possible leak.
#
#   run_valgrind.sh FILTER EMULATOR TESTCHART
set -euo pipefail
filter=$1 emulator=$2 chart=$3
work=$(mktemp -d /tmp/v93m-valgrind-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$chart" -p P6x8 -n 1 -o "$work/job.ras"
mkdir "$work/tables"
set +e
# Valgrind does not know every vector instruction the kernels may use.
V93M_NOVECTOR=1 V93M_TABLE_DIR="$work/tables" "$emulator" -- \
  valgrind --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 --log-file="$work/memcheck.txt" \
    "$filter" 1 user title 1 "PageSize=P6x8" "$work/job.ras" > /dev/null 2> "$work/stderr"
rc=$?
set -e
cat "$work/memcheck.txt" | grep -E "ERROR SUMMARY|definitely|indirectly|possibly|in use at exit" || true
if [ "$rc" -ne 0 ]; then
  echo "run_valgrind: exit $rc" >&2
  cat "$work/stderr" >&2
  cat "$work/memcheck.txt" >&2
  exit 1
fi
grep -q "ERROR SUMMARY: 0 errors" "$work/memcheck.txt"
