#!/usr/bin/env bash
# Print-Job requests that arrive together, as from two phones and a photo
# booth: every job completes, each printer prints its jobs one at a time in
# the order they came (job id order), and the server stays up. PAPPL 1.3.1
# alone starts several jobs on one printer within its check's unlocked
# window, or one job twice (app/JobGate.h): the server then died or jobs
# aborted in some rounds of five.
#   - rounds of three simultaneous Print-Jobs to one printer;
#   - rounds of three to each of four printers at once.
#
#   burst_test.sh APP PROBE TESTCHART PWG_FROM_RASTER FILTER EMULATOR
APP=$1
. "$(dirname "$0")/app_lib.sh"
command -v gs >/dev/null 2>&1 || { echo "SKIP: gs is not installed (scripts/setup-deps installs it)"; exit $SKIP; }
ROUNDS=${V93M_BURST_ROUNDS:-3}

up() { kill -0 "$app_pid" 2>/dev/null || { fail "the server went down ($1)"; pa_finish; }; }

pa_start
printers=(P1 P2 P3 P4)
# The emulated printers have the 6 x 4 in ribbon: its sheet is half the
# 6 x 8 in one, so the 45 jobs take half the time to print.
scenario=$tree/scenario.json
echo '{"media": {"ribbon_class": 1}}' >"$scenario"
for p in "${printers[@]}"; do
  mkdir -p "$tree/rec/$p"
  pa_add_printer "$p" "v93memu:/?scenario=$scenario&record=$tree/rec/$p" || { echo "FAIL: add printer $p"; exit 1; }
done
printf '%s\n' '<< /PageSize [442.56 297.6] >> setpagedevice 0.4 setgray 0 0 442.56 297.6 rectfill showpage' >"$tree/photo.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r40 -sOutputFile="$tree/photo.jpg" "$tree/photo.ps" || { echo "FAIL: gs made no JPEG"; exit 1; }

# burst ROUND PRINTER...: three Print-Jobs to each printer, all started at
# the same moment, as ipptool sends them (print-job.test).
burst() {
  local round=$1 p k pids=()
  shift
  for p in "$@"; do
    for k in 1 2 3; do
      ipptool -tv -f "$tree/photo.jpg" "$(printer_uri "$p")" print-job.test >"$tree/out.$round.$p.$k" 2>&1 &
      pids+=($!)
    done
  done
  wait "${pids[@]}"
}

# check ROUND PRINTER...: every job of the round completed, and each
# printer printed its jobs in job id order, one at a time.
check() {
  local round=$1 p k job state ids order
  shift
  for p in "$@"; do
    ids=()
    for k in 1 2 3; do
      job=$(sed -n 's/^ *job-id (integer) = //p' "$tree/out.$round.$p.$k" | head -n 1)
      [ -n "$job" ] || { fail "round $round, $p: Print-Job $k got no job ($(grep -m1 -i 'status-code' "$tree/out.$round.$p.$k"))"; continue; }
      ids+=("$job")
    done
    for job in "${ids[@]}"; do
      state=$(pa_wait_job "$p" "$job" 120)
      [ "$state" = completed ] || fail "round $round, $p: job $job is $state ($(pa_job_attr "$p" "$job" job-state-message))"
    done
    # The order the printer received the jobs: each job's first sheet, by
    # its recording's time.
    order=$(for job in "${ids[@]}"; do
      f=$(find "$tree/rec/$p/job-$job" -name 'sheet-1-plane-1.bin' -printf '%T@\n' 2>/dev/null | head -n 1)
      if [ -n "$f" ]; then echo "$f $job"; else echo "0 missing-$job"; fi
    done | sort -n | cut -d' ' -f2 | tr '\n' ' ')
    want=$(printf '%s\n' "${ids[@]}" | sort -n | tr '\n' ' ')
    [ "$order" = "$want" ] || fail "round $round, $p: printed in the order $order(want $want)"
  done
}

for round in $(seq "$ROUNDS"); do
  burst "a$round" P1
  up "three jobs at once to one printer, round $round"
  check "a$round" P1
done
pass "$ROUNDS rounds of three simultaneous jobs to one printer"
for round in $(seq "$ROUNDS"); do
  burst "b$round" "${printers[@]}"
  up "three jobs at once to each of four printers, round $round"
  check "b$round" "${printers[@]}"
done
pass "$ROUNDS rounds of three simultaneous jobs to each of four printers"

# No job ran twice, and no two jobs had one printer at once: every printer
# recorded exactly one sheet per job.
for p in "${printers[@]}"; do
  n=$(find "$tree/rec/$p" -name 'sheet-*-plane-1.bin' | wc -l)
  jobs_done=$(find "$tree/rec/$p" -maxdepth 1 -name 'job-*' -type d | wc -l)
  [ "$n" -eq "$jobs_done" ] || fail "$p: $n sheets recorded for $jobs_done jobs"
done
grep -q "AddressSanitizer\|runtime error" "$tree/app.out" "$tree/app.log" 2>/dev/null && fail "sanitizer report in the server's output"
up "the end"
pa_finish
