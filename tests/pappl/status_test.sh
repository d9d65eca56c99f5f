#!/usr/bin/env bash
# The printer's state as clients read it (ipptool Get-Printer-Attributes):
# an open door and a ribbon with 5 prints left show as cover-open (PAPPL
# 1.3.1 drops printer-state-reasons altogether for door-open) and
# marker-supply-low; the ribbon is one supply, its prints left in words;
# once the door is shut and a new ribbon is in, both reasons go.
#
#   status_test.sh APP PROBE TESTCHART PWG_FROM_RASTER FILTER EMULATOR
APP=$1
. "$(dirname "$0")/app_lib.sh"

pa_start
scenario=$tree/scenario.json
# Status S1 bit 0x02 sends the driver to alert query 0x0405, which reports
# the door (state 0x050001); 5 prints left on a 6 x 4 in ribbon.
cat >"$scenario" <<'J'
{"media": {"ribbon_class": 1},
 "status": {"default": "00 02 00"},
 "alerts": {"0x0405": {"count": 1, "state": "0x050001"}},
 "ribbon_counters": [{"type": 1, "count": 400}, {"type": 3, "count": 5}]}
J
pa_add_printer V93m "v93memu:/?scenario=$scenario&record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }

# PAPPL asks the driver's status callback as clients ask for the state.
wait_reasons() {
  local want=$1 reasons=""
  for _ in $(seq 40); do
    reasons=$(pa_printer_attr V93m printer-state-reasons)
    [[ "$reasons" == *"$want"* ]] && { echo "$reasons"; return 0; }
    sleep 0.25
  done
  echo "$reasons"
  return 1
}
reasons=$(wait_reasons cover-open) && pass "door open: printer-state-reasons has cover-open ($reasons)" ||
  fail "door open: printer-state-reasons is '$reasons'"
reasons=$(wait_reasons marker-supply-low) && pass "5 prints left: marker-supply-low ($reasons)" ||
  fail "5 prints left: printer-state-reasons is '$reasons'"
supply=$(pa_printer_attr V93m printer-supply-description)
[[ "$supply" == *"5 prints left"* ]] && pass "the ribbon supply reads '$supply'" || fail "printer-supply-description is '$supply'"

# Door shut, a fresh ribbon: both reasons go.
echo '{"media": {"ribbon_class": 1}}' >"$scenario"
gone=""
for _ in $(seq 40); do
  reasons=$(pa_printer_attr V93m printer-state-reasons)
  [[ "$reasons" != *cover-open* && "$reasons" != *marker-supply-low* && -n "$reasons" ]] && { gone=1; break; }
  sleep 0.25
done
[ -n "$gone" ] && pass "door shut, new ribbon: the reasons go ($reasons)" || fail "reasons stay '$reasons'"
pa_finish
