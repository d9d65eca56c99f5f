#!/usr/bin/env bash
# The queue across stops and administration, as a service lives:
#   - SIGKILL (a crash, a power cut) with jobs queued and one printing: after
#     a restart every job prints, in order, without a new submission (the
#     one that was printing prints again);
#   - SIGTERM (systemctl stop) with jobs queued: the server exits within
#     seconds of the job in progress, and after a restart the rest print,
#     in order;
#   - Hold-New-Jobs, jobs, Release-Held-New-Jobs: they print in order;
#   - a printer deleted, added again under its name, prints.
#
#   queue_test.sh APP PROBE TESTCHART PWG_FROM_RASTER FILTER EMULATOR
APP=$1
. "$(dirname "$0")/app_lib.sh"
command -v gs >/dev/null 2>&1 || { echo "SKIP: gs is not installed (scripts/setup-deps installs it)"; exit $SKIP; }

printf '%s\n' '<< /PageSize [442.56 297.6] >> setpagedevice 0.4 setgray 0 0 442.56 297.6 rectfill showpage' >"$tree/photo.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r40 -sOutputFile="$tree/photo.jpg" "$tree/photo.ps" || { echo "FAIL: gs made no JPEG"; exit 1; }

# submit N: N jobs to Q, one after the other; prints their ids.
submit() {
  local k
  for k in $(seq "$1"); do pa_submit Q "$tree/photo.jpg" image/jpeg || return 1; done
}
wait_processing() {
  local s
  for s in $(seq 150); do
    [ "$(pa_job_attr Q "$1" job-state)" = processing ] && return 0
    sleep 0.2
  done
  return 1
}
# all_print WHAT ID...: every job completes, and the printer received them
# in id order (each job's first sheet, by its recording's time).
all_print() {
  local what=$1 job state order want
  shift
  for job in "$@"; do
    state=$(pa_wait_job Q "$job" 120)
    [ "$state" = completed ] || fail "$what: job $job is $state ($(pa_job_attr Q "$job" job-state-message))"
  done
  order=$(for job in "$@"; do
    f=$(find "$tree/rec/job-$job" -name 'sheet-1-plane-1.bin' -printf '%T@\n' 2>/dev/null | head -n 1)
    if [ -n "$f" ]; then echo "$f $job"; else echo "0 missing-$job"; fi
  done | sort -n | cut -d' ' -f2 | tr '\n' ' ')
  [[ "$order" == *missing* ]] && { fail "$what: a job left no recording"; return; }
  want=$(printf '%s\n' "$@" | sort -n | tr '\n' ' ')
  expect_eq "$order" "$want" "$what: every job printed, in the order it came"
}
# PAPPL writes the state file from its main loop, within a second or so of
# a change: a crash loses only what came in the last moment.
settle() { sleep 3; }

pa_start
pa_add_printer Q "v93memu:/?record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }

# --- SIGKILL with jobs queued.
mapfile -t ids < <(submit 4)
[ "${#ids[@]}" -eq 4 ] || { echo "FAIL: Print-Job refused"; exit 1; }
wait_processing "${ids[0]}" || fail "the first job did not start"
settle
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null
app_pid=""
rm -f "/run/$app_name.sock"
pa_start
all_print "SIGKILL and restart" "${ids[@]}"

# --- SIGTERM with jobs queued.
mapfile -t ids < <(submit 4)
wait_processing "${ids[0]}" || fail "the first job did not start"
settle
t0=$(date +%s)
kill -TERM "$app_pid"
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
  fail "SIGTERM: the server still runs after 30 s"
  kill -KILL "$app_pid"
else
  pass "SIGTERM: the server exited $(($(date +%s) - t0)) s after the signal"
fi
wait "$app_pid" 2>/dev/null
app_pid=""
rm -f "/run/$app_name.sock"
pa_start
remaining=$(ls "$tree/spool" | grep -c '\.jpg$')
[ "$remaining" -ge 2 ] && pass "SIGTERM kept the queue ($remaining documents spooled at the restart)" ||
  fail "SIGTERM: only $remaining documents left in the spool"
all_print "SIGTERM and restart" "${ids[@]}"

# --- Hold-New-Jobs, then Release-Held-New-Jobs.
printer_op() {
  printf '%s\n' "{ OPERATION $1" '  GROUP operation-attributes-tag' '  ATTR charset attributes-charset utf-8' \
    '  ATTR naturalLanguage attributes-natural-language en' '  ATTR uri printer-uri $uri' \
    '  ATTR name requesting-user-name root' '  STATUS successful-ok }' >"$tree/op.test"
  # An administrator's operation: as root over the local socket.
  ipptool -t "$(admin_printer_uri Q)" "$tree/op.test" >"$tree/op.out" 2>&1
}
printer_op Hold-New-Jobs || fail "Hold-New-Jobs refused: $(grep -m1 status-code "$tree/op.out")"
mapfile -t ids < <(submit 4)
sleep 2
expect_eq "$(pa_job_attr Q "${ids[0]}" job-state)" pending-held "a new job is held while the printer holds new jobs"
printer_op Release-Held-New-Jobs || fail "Release-Held-New-Jobs refused"
all_print "Hold-New-Jobs, then Release" "${ids[@]}"

# --- Delete the printer, add it again, print.
"$app" delete -d Q >"$tree/delete.out" 2>&1 && pass "delete -d Q" || fail "delete -d Q: $(cat "$tree/delete.out")"
"$app" printers >"$tree/printers.out" 2>&1
grep -qx Q "$tree/printers.out" && fail "the deleted printer is still listed" || pass "the deleted printer is gone"
rm -rf "$tree/rec" && mkdir -p "$tree/rec"
pa_add_printer Q "v93memu:/?record=$tree/rec" || fail "the printer could not be added again"
mapfile -t ids < <(submit 2)
all_print "the printer added again" "${ids[@]}"

kill -0 "$app_pid" 2>/dev/null || fail "the server went down"
pa_finish
