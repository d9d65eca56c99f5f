#!/usr/bin/env bash
# Printer faults through the printer application: a printer without paper
# raises media-empty and fails the job with the CUPS filter's own message;
# the next good job clears it; the status query between jobs finds it too,
# and logs a broken paper reply as a warning naming the exchange;
# the ribbon's level shows in Get-Printer-Attributes; Cancel-Job while the
# printer reports busy ends the job within a few seconds.
#
#   faults_test.sh APP PROBE TESTCHART PWG_FROM_RASTER FILTER EMULATOR
APP=$1 probe=$2 testchart=$3 pwgconv=$4 filter=$5 emulator=$6
. "$(dirname "$0")/app_lib.sh"
command -v gs >/dev/null 2>&1 || { echo "SKIP: gs is not installed (scripts/setup-deps installs it)"; exit $SKIP; }

pa_start
scenario=$tree/scenario.json
no_paper='{"paper_class": 0}'
echo "$no_paper" >"$scenario"
pa_add_printer V93m "v93memu:/?scenario=$scenario&record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
media=na_index-4x6-ext_6x8in
"$testchart" -p P6x8 -o "$tree/page.ras" && "$pwgconv" "$tree/page.ras" "$tree/page.pwg" || { echo "FAIL: pages"; exit 1; }

# The filter's own message for this printer, from its ERROR: line.
"$emulator" --scenario "$scenario" -- "$filter" 1 user title 1 "PageSize=P6x8" "$tree/page.ras" >"$tree/filter.out" 2>&1
filter_message=$(sed -n 's/^ERROR: //p' "$tree/filter.out" | head -n 1)
[ -n "$filter_message" ] || fail "the filter gave no ERROR: line for a printer without paper"

# --- No paper: the job fails with the filter's text, media-empty is raised.
job=$(pa_submit V93m "$tree/page.pwg" image/pwg-raster "keyword media $media")
expect_eq "$(pa_wait_job V93m "$job" 60)" aborted "no paper: the job is aborted"
expect_eq "$(pa_job_attr V93m "$job" job-state-message)" "$filter_message" "no paper: the job's message is the filter's"
reasons=$(pa_printer_attr V93m printer-state-reasons)
[[ "$reasons" == *media-empty* ]] && pass "no paper: printer-state-reasons has media-empty ($reasons)" ||
  fail "no paper: printer-state-reasons is '$reasons'"

# --- Paper loaded: the next job prints and takes the reason back.
echo '{}' >"$scenario"
job=$(pa_submit V93m "$tree/page.pwg" image/pwg-raster "keyword media $media")
expect_eq "$(pa_wait_job V93m "$job" 60)" completed "paper loaded: the next job completes"
reasons=$(pa_printer_attr V93m printer-state-reasons)
[[ "$reasons" != *media-empty* ]] && pass "paper loaded: media-empty is cleared ($reasons)" ||
  fail "paper loaded: printer-state-reasons still '$reasons'"

# --- The ribbon: the scenario's 300 prints left of 400, less the one this
# application's printer has printed: 299 is 74 %, as the filter's
# marker-levels would say for it.
expect_eq "$(pa_printer_attr V93m marker-levels)" 74 "ribbon level in marker-levels, one print taken"
supply=$(pa_printer_attr V93m printer-supply)
[[ "$supply" == *type=inkRibbon* && "$supply" == *level=74* ]] && pass "ribbon in printer-supply ($supply)" ||
  fail "printer-supply is '$supply'"

# --- Between jobs: the status query finds the missing paper by itself.
echo "$no_paper" >"$scenario"
found=""
for _ in $(seq 40); do
  reasons=$(pa_printer_attr V93m printer-state-reasons)
  [[ "$reasons" == *media-empty* ]] && { found=1; break; }
  sleep 0.25
done
[ -n "$found" ] && pass "status query between jobs raises media-empty" || fail "status query: reasons stay '$reasons'"

# --- Between jobs, a broken reply to the paper query: judged as no paper,
# and the log names the exchange at warning level.
echo '{"faults": [{"command": "0x0401", "kind": "bad_start"}]}' >"$scenario"
warned=""
for _ in $(seq 40); do
  # Get-Printer-Attributes runs the status query.
  pa_printer_attr V93m printer-state-reasons >/dev/null
  warned=$(grep -m 1 'Paper query (0x0401) failed' "$tree/app.log")
  [ -n "$warned" ] && break
  sleep 0.25
done
# (PAPPL's log escapes the quotes around the judgement.)
[[ "$warned" == W* && "$warned" == *'judged '*'Paper box missing!'* ]] &&
  pass "a broken paper reply is logged as a warning naming the exchange" ||
  fail "no warning for the broken paper reply: '$warned'"
echo '{}' >"$scenario"

# --- Cancel-Job while the printer reports busy. A JPEG, because PAPPL
# answers Print-Job for PWG raster only once the job has been printed.
echo '{"status": {"default": "81 00 00"}}' >"$scenario"
printf '%s\n' '<< /PageSize [442.56 584.16] >> setpagedevice 0 1 0 setrgbcolor 0 0 442.56 584.16 rectfill showpage' >"$tree/green.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r300 -sOutputFile="$tree/green.jpg" "$tree/green.ps" || fail "gs made no JPEG"
job=$(pa_submit V93m "$tree/green.jpg" image/jpeg "keyword media $media")
for _ in $(seq 50); do
  [ "$(pa_job_attr V93m "$job" job-state)" = processing ] && break
  sleep 0.1
done
sleep 2
t0=$(date +%s%N)
pa_cancel_job V93m "$job" || { cat "$tree/cancel.out"; fail "Cancel-Job refused"; }
state=$(pa_wait_job V93m "$job" 10)
ms=$((($(date +%s%N) - t0) / 1000000))
expect_eq "$state" canceled "busy printer: Cancel-Job cancels the job"
[ "$ms" -lt 3000 ] && pass "busy printer: the job ended ${ms} ms after Cancel-Job" || fail "busy printer: the job took ${ms} ms to end"
# The device is free again: the status query answers.
echo '{}' >"$scenario"
pa_finish
