#!/usr/bin/env bash
# Prints through a real, private CUPS scheduler: the driver is installed with
# `cmake --install` into a staging tree, a cupsd of its own (own directory
# tree, own domain socket, never /etc/cups) runs the project's PPD, the
# rastertoV93m filter and the emulator's CUPS backend, and the emulator's
# records tell what reached the printer.
#
#   real_scheduler_test.sh BUILD_DIR PROBE SERVERBIN PPD_DIR TABLE_DIR
#
# BUILD_DIR is the build tree to install from, PROBE the RecordProbe tool,
# the other three the install directories configured in the build.
# Needs root (cupsd insists on root-owned filters and runs them as lp); as
# any other user it says so and exits 77, which ctest reports as skipped.
set -uo pipefail
umask 022
. "$(dirname "$0")/../support/private_cupsd.sh"

SKIP=77
if [ $# -ne 5 ]; then
  echo "usage: $0 BUILD_DIR PROBE SERVERBIN PPD_DIR TABLE_DIR" >&2
  exit 2
fi
build=$1 probe=$2 inst_serverbin=$3 inst_ppd_dir=$4 inst_table_dir=$5

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: a private cupsd needs root (filters and backends must be root-owned and run as lp); run the tests as root, as CI does"
  exit $SKIP
fi
for tool in cupsd lpadmin lpinfo lp cancel cupsenable lpstat ipptool cupstestppd gs cmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/setup-deps installs it)"
    exit $SKIP
  fi
done
if ! getent passwd lp >/dev/null; then
  echo "SKIP: there is no lp user for cupsd to run filters as"
  exit $SKIP
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
note() { echo "-- $*"; }

tree=$(mktemp -d /tmp/v93m-cups.XXXXXX)
chmod 755 "$tree"     # lp must reach every directory on the path
sock=$tree/cups.sock
cupsd_pid=""

# Processes started from our ServerBin (filter, backend) by the scheduler.
our_job_pids() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in "$tree"/*) echo "${p#/proc/}" ;; esac
  done
}

cleanup() {
  local rc=$?
  stop_private_cupsd
  # Filters or backends the scheduler left behind, by PID.
  local p
  for p in $(our_job_pids); do kill -KILL "$p" 2>/dev/null; done
  if [ "$failures" -ne 0 ] || [ "$rc" -ne 0 ]; then
    if [ -f "$tree/log/error_log" ]; then
      echo "---- last scheduler log lines ----"
      grep -v ' \[Client \| \[CGI\]' "$tree/log/error_log" | tail -n 60
    fi
  fi
  if [ -n "${V93M_KEEP_CUPS_TREE:-}" ]; then
    echo "kept $tree"
  else
    rm -rf "$tree"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- Install into a staging tree ------------------------------------------
stage=$tree/stage
if ! DESTDIR=$stage cmake --install "$build" >"$tree/install.log" 2>&1 ||
   ! DESTDIR=$stage cmake --install "$build" --component emulator-backend >>"$tree/install.log" 2>&1; then
  cat "$tree/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
staged_filter=$stage$inst_serverbin/filter/rastertoV93m
staged_command=$stage$inst_serverbin/filter/commandtoV93m
staged_backend=$stage$inst_serverbin/backend/v93memu
staged_ppd=$stage$inst_ppd_dir/V93m.ppd
for f in "$staged_filter" "$staged_command" "$staged_backend" "$staged_ppd"; do
  [ -f "$f" ] || { echo "FAIL: install did not produce $f"; exit 1; }
done
[ -d "$stage$inst_table_dir" ] && pass "install creates the table directory" ||
  fail "install did not create $inst_table_dir"
# With the staged tree as root, cupstestppd also finds the cupsFilter2 program.
if cupstestppd -R "$stage" "$staged_ppd" >"$tree/cupstestppd.log" 2>&1; then
  pass "cupstestppd passes on the installed PPD and filter"
else
  cat "$tree/cupstestppd.log"
  fail "cupstestppd on the installed PPD"
fi
mode=$(stat -c '%U %a' "$staged_filter")
[ "$mode" = "root 755" ] && pass "filter installed root-owned 0755" || fail "filter installed as '$mode'"

# --- The scheduler's tree ---------------------------------------------------
mkdir -p "$tree"/{etc/ppd,serverbin/filter,serverbin/backend,data/model,cache,run,spool/tmp,log,rec}
for d in cgi-bin daemon driver monitor notifier; do
  ln -s "/usr/lib/cups/$d" "$tree/serverbin/$d"
done
for f in /usr/lib/cups/filter/*; do ln -s "$f" "$tree/serverbin/filter/"; done
# cupsd runs only root-owned filters and backends, and copies are real files.
install -o root -g root -m 0755 "$staged_filter" "$tree/serverbin/filter/rastertoV93m"
install -o root -g root -m 0755 "$staged_command" "$tree/serverbin/filter/commandtoV93m"
install -o root -g root -m 0755 "$staged_backend" "$tree/serverbin/backend/v93memu"
# DataDir: the system's, plus the staged model directory so cups-driverd
# lists the installed PPD as it would under /usr/share/cups/model.
for f in /usr/share/cups/*; do
  [ "$(basename "$f")" = model ] || ln -s "$f" "$tree/data/"
done
ln -s "$stage$inst_ppd_dir" "$tree/data/model/$(basename "$inst_ppd_dir")"
chown lp:lp "$tree/rec"

if ! start_private_cupsd "$tree" "$sock" "$tree/serverbin" "$tree/data"; then
  cat "$tree/log/cupsd.out"
  echo "FAIL: the private cupsd did not start"
  exit 1
fi
note "cupsd $cupsd_pid on $sock"

# --- Helpers ----------------------------------------------------------------
printer_uri() { echo "ipp://${sock//\//%2F}/printers/$1"; }

cat >"$tree/job.test" <<'EOF'
{
  NAME "job state"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job_id
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-state
  STATUS successful-ok
  DISPLAY job-state
}
EOF
cat >"$tree/printer.test" <<'EOF'
{
  NAME "printer attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes marker-names,marker-types,marker-levels,marker-message,printer-state-reasons,printer-state-message
  STATUS successful-ok
  DISPLAY marker-names
  DISPLAY marker-types
  DISPLAY marker-levels
  DISPLAY marker-message
  DISPLAY printer-state-reasons
  DISPLAY printer-state-message
}
EOF

# job_state QUEUE ID: pending, processing, completed, canceled, ... or "".
job_state() {
  ipptool -t -d job_id="$2" "$(printer_uri "$1")" "$tree/job.test" 2>/dev/null |
    sed -n 's/^ *job-state (enum) = //p' | head -n 1
}
# wait_job QUEUE ID SECONDS: waits until the job has ended; prints its state.
wait_job() {
  local state="" i
  for ((i = 0; i < $3 * 5; i++)); do
    state=$(job_state "$1" "$2")
    case "$state" in completed | canceled | aborted) break ;; esac
    # A filter failure leaves the job stopped, still queued.
    if [ "$state" = processing-stopped ]; then break; fi
    sleep 0.2
  done
  echo "$state"
}
# printer_attr QUEUE NAME: the value ipptool displays for a printer attribute.
printer_attr() {
  ipptool -t "$(printer_uri "$1")" "$tree/printer.test" 2>/dev/null |
    sed -n "s/^ *$2 ([^)]*) = //p" | head -n 1
}
# query_attr QUEUE NAME: one printer attribute the status test above does
# not ask for, as ipptool displays it.
query_attr() {
  sed "s/marker-names,marker-types,marker-levels,marker-message,printer-state-reasons,printer-state-message/$2/;
       /DISPLAY/d; s/^}$/  DISPLAY $2\n}/" "$tree/printer.test" >"$tree/attr-$2.test"
  ipptool -t "$(printer_uri "$1")" "$tree/attr-$2.test" 2>/dev/null |
    sed -n "s/^ *$2 ([^)]*) = //p" | head -n 1
}
# submit QUEUE lp-arguments...: prints the job id.
submit() {
  local q=$1
  shift
  lp -h "$sock" -d "$q" "$@" 2>&1 | sed -n "s/^request id is $q-\([0-9]*\) .*/\1/p"
}
# add_queue NAME SCENARIO-FILE: a queue on the emulator backend that records
# into $tree/rec/NAME/job-N.
add_queue() {
  mkdir -p "$tree/rec/$1"
  chown lp:lp "$tree/rec/$1"
  lpadmin -h "$sock" -p "$1" -E -v "v93memu:/?scenario=$2&record=$tree/rec/$1" -m V93m/V93m.ppd
}
field() { "$probe" field "$1" "$2" 2>/dev/null; }
# mean PLANEFILE X0 Y0 X1 Y1 (plane lines are 1844 bytes)
mean() { "$probe" mean "$1" 1844 "$2" "$3" "$4" "$5" 2>/dev/null; }
# expect_range WHAT VALUE LOW HIGH
expect_range() {
  if [ -n "$2" ] && [ "$2" -ge "$3" ] && [ "$2" -le "$4" ]; then
    pass "$1 = $2"
  else
    fail "$1 = '${2}', expected $3..$4"
  fi
}
expect_eq() {
  [ "$2" = "$3" ] && pass "$1 = $2" || fail "$1 = '$2', expected '$3'"
}

# --- The model is listed and queues are added from it -----------------------
if lpinfo -h "$sock" -m 2>/dev/null | grep -q '^V93m/V93m.ppd '; then
  pass "lpinfo -m lists V93m/V93m.ppd"
else
  fail "lpinfo -m does not list the model"
fi
if "$tree/serverbin/backend/v93memu" | grep -q '^direct v93memu '; then
  pass "the backend describes its device"
else
  fail "the backend run without arguments prints no device line"
fi

echo '{"description": "healthy printer"}' >"$tree/healthy.json"
echo '{"description": "busy for ever", "status": {"default": "81 00 00"}}' >"$tree/busy.json"
echo '{"description": "no paper", "paper_class": 0}' >"$tree/nopaper.json"
echo '{"description": "busy for ever after plane 1",
       "status": {"after_plane": [{"plane": 1, "bytes": "81 00 00", "polls": 0}]}}' >"$tree/stall.json"
chmod 644 "$tree"/*.json
add_queue photo "$tree/healthy.json" || fail "lpadmin photo"
add_queue busy "$tree/busy.json" || fail "lpadmin busy"
add_queue nopaper "$tree/nopaper.json" || fail "lpadmin nopaper"
add_queue stall "$tree/stall.json" || fail "lpadmin stall"

# --- Test documents ----------------------------------------------------------
# A 6 x 8 in picture of six patches, two columns by three rows:
#   red   green
#   blue  grey 50 %
#   white black
gs_patches='
/W 442.58 def /H 584.18 def /cw W 2 div def /rh H 3 div def
/patch { setrgbcolor rh mul exch cw mul exch cw rh rectfill } def
0 2 1 0 0 patch   1 2 0 1 0 patch
0 1 0 0 1 patch   1 1 0.5 0.5 0.5 patch
0 0 1 1 1 patch   1 0 0 0 0 patch
showpage'
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -dJPEGQ=95 -r300 -g1844x2434 \
  -sOutputFile="$tree/photo.jpg" -c "$gs_patches" || fail "gs jpeg"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=442.58 \
  -dDEVICEHEIGHTPOINTS=584.18 -dFIXEDMEDIA -sOutputFile="$tree/photo.pdf" \
  -c "$gs_patches" || fail "gs pdf"
# Two 6 x 4 pages: page 1 red, page 2 blue.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=442.58 \
  -dDEVICEHEIGHTPOINTS=297.62 -dFIXEDMEDIA -sOutputFile="$tree/two.pdf" \
  -c '1 0 0 setrgbcolor 0 0 442.58 297.62 rectfill showpage
      0 0 1 setrgbcolor 0 0 442.58 297.62 rectfill showpage' || fail "gs two-page pdf"
chmod 644 "$tree"/*.jpg "$tree"/*.pdf

# check_summary DIR LABEL: one sheet started and printed, a clean protocol.
check_summary() {
  expect_eq "$2 sheets started" "$(field "$1/summary.json" sheets_started)" 1
  expect_eq "$2 sheets printed" "$(field "$1/summary.json" sheets_printed)" 1
  expect_eq "$2 protocol errors" "$(field "$1/summary.json" protocol_error_count)" 0
}

# check_patches DIR: the six patches of the 6 x 8 picture on sheet 1.
# Plane 1 is yellow, 2 magenta, 3 cyan; the boxes sit in the middle of each
# patch, well away from edges that scaling or sharpening may move.
check_patches() {
  local dir=$1 label=$2 y m c
  local -a names=(red green blue grey white black)
  local -a cols=(0 1 0 1 0 1) rows=(0 0 1 1 2 2)
  # low/high bounds per patch and plane (Y M C)
  local -a lo=(150 150 0   150 0   150   0   150 150   40 40 40   0 0 0    200 200 200)
  local -a hi=(255 255 80  255 80  255   80  255 255  215 215 215  30 30 30  255 255 255)
  local i x0 y0 p v
  for i in 0 1 2 3 4 5; do
    x0=$((cols[i] * 922 + 361)) y0=$((rows[i] * 811 + 305))
    for p in 1 2 3; do
      v=$(mean "$dir/sheet-1-plane-$p.bin" "$x0" "$y0" $((x0 + 200)) $((y0 + 200)))
      expect_range "$label ${names[i]} plane $p" "$v" "${lo[(i * 3) + p - 1]}" "${hi[(i * 3) + p - 1]}"
    done
  done
}

# --- A JPEG on 6 x 8 with brightness and matte -------------------------------
jpg=$(submit photo -o PageSize=P6x8 -o U_Brightness=40 -o EnableMatte=1 "$tree/photo.jpg")
pdf=$(submit photo -o PageSize=P6x8 -o PrintQuality=1 -n 2 "$tree/photo.pdf")
split=$(submit photo -o PageSize=P6x8_6x4_2split "$tree/two.pdf")
expect_eq "JPEG job" "$(wait_job photo "$jpg" 60)" completed
rec=$tree/rec/photo/job-$jpg
check_summary "$rec" JPEG
expect_eq "JPEG format wWidth" "$(field "$rec/sheet-1-format.json" wWidth)" 1844
expect_eq "JPEG format wHeight" "$(field "$rec/sheet-1-format.json" wHeight)" 2434
expect_eq "JPEG format byPrintSize" "$(field "$rec/sheet-1-format.json" byPrintSize)" 3
expect_eq "JPEG format byPlaneFlags (matte)" "$(field "$rec/sheet-1-format.json" byPlaneFlags)" 199
check_patches "$rec" JPEG
jpg_grey=$(mean "$rec/sheet-1-plane-2.bin" 1283 1116 1483 1316)

expect_eq "PDF job" "$(wait_job photo "$pdf" 60)" completed
rec=$tree/rec/photo/job-$pdf
check_summary "$rec" PDF
expect_eq "PDF format wHeight" "$(field "$rec/sheet-1-format.json" wHeight)" 2434
expect_eq "PDF format byPlaneFlags (glossy)" "$(field "$rec/sheet-1-format.json" byPlaneFlags)" 135
expect_eq "PDF format byCopies (lp -n 2)" "$(field "$rec/sheet-1-format.json" byCopies)" 2
expect_eq "PDF format byPrintMode (fine)" "$(field "$rec/sheet-1-format.json" byPrintMode)" 10
expect_eq "JPEG format byPrintMode (standard)" "$(field "$tree/rec/photo/job-$jpg/sheet-1-format.json" byPrintMode)" 8
check_patches "$rec" PDF
pdf_grey=$(mean "$rec/sheet-1-plane-2.bin" 1283 1116 1483 1316)
# Brightness +40 lightens the grey patch: less magenta than without.
if [ -n "$jpg_grey" ] && [ -n "$pdf_grey" ] && [ $((pdf_grey - jpg_grey)) -ge 20 ]; then
  pass "brightness +40 lightens grey (magenta $pdf_grey -> $jpg_grey)"
else
  fail "brightness had no visible effect on grey (magenta '$pdf_grey' -> '$jpg_grey')"
fi

# --- Two pages on one split sheet ---------------------------------------------
expect_eq "split job" "$(wait_job photo "$split" 60)" completed
rec=$tree/rec/photo/job-$split
check_summary "$rec" split
expect_eq "split format wHeight" "$(field "$rec/sheet-1-format.json" wHeight)" 2492
expect_eq "split format byPrintSize" "$(field "$rec/sheet-1-format.json" byPrintSize)" 17
# Page 2 (blue) on the top half, page 1 (red) on the lower half.
expect_range "split top half yellow (blue page)" "$(mean "$rec/sheet-1-plane-1.bin" 400 300 1400 900)" 0 80
expect_range "split top half cyan (blue page)" "$(mean "$rec/sheet-1-plane-3.bin" 400 300 1400 900)" 150 255
expect_range "split lower half yellow (red page)" "$(mean "$rec/sheet-1-plane-1.bin" 400 1600 1400 2200)" 150 255
expect_range "split lower half cyan (red page)" "$(mean "$rec/sheet-1-plane-3.bin" 400 1600 1400 2200)" 0 80

# --- Supplies and progress reached the scheduler ------------------------------
expect_eq "marker-names" "$(printer_attr photo marker-names)" Ribbon
expect_eq "marker-types" "$(printer_attr photo marker-types)" ink-ribbon
expect_range "marker-levels" "$(printer_attr photo marker-levels)" 1 100
msg=$(printer_attr photo marker-message)
case "$msg" in *"prints left"*) pass "marker-message = $msg" ;; *) fail "marker-message = '$msg'" ;; esac

# --- A printer check that fails sets a printer-state reason -------------------
np=$(submit nopaper -o PageSize=P6x8 "$tree/photo.jpg")
state=$(wait_job nopaper "$np" 60)
case "$state" in processing-stopped | aborted) pass "no-paper job stops ($state)" ;;
  *) fail "no-paper job ended as '$state'" ;; esac
reasons=$(printer_attr nopaper printer-state-reasons)
case "$reasons" in *media-empty-error*) pass "printer-state-reasons = $reasons" ;;
  *) fail "printer-state-reasons = '$reasons', expected media-empty-error" ;; esac
cancel -h "$sock" "nopaper-$np" 2>/dev/null
# Paper loaded again: the next job's passing check takes the reason back.
lpadmin -h "$sock" -p nopaper -v "v93memu:/?scenario=$tree/healthy.json&record=$tree/rec/nopaper"
cupsenable -h "$sock" nopaper
np=$(submit nopaper -o PageSize=P6x8 "$tree/photo.jpg")
expect_eq "job after paper is back" "$(wait_job nopaper "$np" 60)" completed
reasons=$(printer_attr nopaper printer-state-reasons)
case "$reasons" in *media-empty-error*) fail "printer-state-reasons still '$reasons' after a good job" ;;
  *) pass "printer-state-reasons cleared ($reasons)" ;; esac

# --- Cancel while the filter waits on a busy printer ---------------------------
# polls_after TRANSCRIPT CODE: status polls (0x0400) recorded after the first
# frame of command CODE ("" = from the start).
polls_after() {
  awk -v code="$2" '
    code == "" || $0 ~ "\"code\": *\"" code "\"" { seen = 1 }
    seen && /"code": *"0x0400"/ { n++ }
    END { print n + 0 }' "$1" 2>/dev/null || echo 0
}
# cancel_while_busy QUEUE JOB AFTER-CODE: waits until the filter has polled
# the busy printer three times after command AFTER-CODE, cancels the job and
# checks that it ends and the filter exits promptly.
cancel_while_busy() {
  local q=$1 job=$2 after=$3 filter_pid="" p polls=0 t0 ms gone="" msg
  for _ in $(seq 150); do
    for p in $(our_job_pids); do
      [ "$(readlink "/proc/$p/exe")" = "$tree/serverbin/filter/rastertoV93m" ] && filter_pid=$p
    done
    [ -n "$filter_pid" ] && break
    sleep 0.2
  done
  if [ -z "$filter_pid" ]; then
    fail "$q: the filter never started"
    return
  fi
  for _ in $(seq 150); do
    polls=$(polls_after "$tree/rec/$q/job-$job/transcript.jsonl" "$after")
    [ "$polls" -ge 3 ] && break
    sleep 0.2
  done
  [ "$polls" -ge 3 ] && pass "$q: filter polls the busy printer ($polls polls)" ||
    fail "$q: no busy polls seen before cancel"
  # The filter's INFO line is the printer's state message while it waits.
  msg=$(printer_attr "$q" printer-state-message)
  case "$msg" in *[Bb]usy*) pass "$q: printer-state-message = $msg" ;;
    *) fail "$q: printer-state-message = '$msg' while the printer is busy" ;; esac
  cancel -h "$sock" "$q-$job"
  t0=$(date +%s%N)
  for _ in $(seq 50); do
    if ! kill -0 "$filter_pid" 2>/dev/null; then gone=yes; break; fi
    sleep 0.1
  done
  ms=$((($(date +%s%N) - t0) / 1000000))
  [ -n "$gone" ] && pass "$q: filter gone ${ms} ms after cancel" || fail "$q: filter still running 5 s after cancel"
  expect_eq "$q: job after cancel" "$(wait_job "$q" "$job" 10)" canceled
  # The backend ends with the filter's output; then the records are complete.
  for _ in $(seq 50); do
    [ -z "$(our_job_pids)" ] && break
    sleep 0.1
  done
}

# Busy before anything was started on the printer.
busy=$(submit busy -o PageSize=P6x8 "$tree/photo.jpg")
cancel_while_busy busy "$busy" ""
expect_eq "busy: printer jobs started" "$(field "$tree/rec/busy/job-$busy/summary.json" jobs_started)" 0

# Busy after the first plane: the printer job is open when the cancel comes,
# and the filter closes it (end job, 0x0501) before it exits.
busy=$(submit stall -o PageSize=P6x8 "$tree/photo.jpg")
cancel_while_busy stall "$busy" 0x8202
expect_eq "stall: printer jobs started" "$(field "$tree/rec/stall/job-$busy/summary.json" jobs_started)" 1
expect_eq "stall: printer jobs ended" "$(field "$tree/rec/stall/job-$busy/summary.json" jobs_ended)" 1
# Only the first plane reached the printer.
expect_eq "stall: plane lines received" "$(field "$tree/rec/stall/job-$busy/summary.json" /sheets/0/lines)" "[2434,0,0]"

# --- A ReportLevels command job sets the supply level without printing -------
# A queue of its own that has printed nothing, so the level can only come
# from the command job.
echo '{"description": "200 prints left", "ribbon_counters": [{"type": 3, "count": 200}]}' >"$tree/levels.json"
chmod 644 "$tree/levels.json"
add_queue levels "$tree/levels.json" || fail "lpadmin levels"
expect_eq "levels: marker-levels before any job" "$(printer_attr levels marker-levels)" ""
printf '#CUPS-COMMAND\nReportLevels\n' >"$tree/levels.cmd"
chmod 644 "$tree/levels.cmd"
# CUPS types the file by its first line (application/vnd.cups-command) and
# runs the command filter the PPD names; "lp -o raw" would bypass filters.
cmd=$(submit levels "$tree/levels.cmd")
expect_eq "ReportLevels job" "$(wait_job levels "$cmd" 60)" completed
expect_eq "levels: marker-levels after ReportLevels" "$(printer_attr levels marker-levels)" 50
msg=$(printer_attr levels marker-message)
case "$msg" in *"200 prints left"*) pass "levels: marker-message = $msg" ;;
  *) fail "levels: marker-message = '$msg'" ;; esac
rec=$tree/rec/levels/job-$cmd
expect_eq "ReportLevels: sheets started" "$(field "$rec/summary.json" sheets_started)" 0
expect_eq "ReportLevels: print bytes" "$(field "$rec/summary.json" print_bytes)" 0
expect_eq "ReportLevels: protocol errors" "$(field "$rec/summary.json" protocol_error_count)" 0
if grep -q '"code": *"0x040B"' "$rec/transcript.jsonl" 2>/dev/null &&
   ! grep -q '"code": *"0x\(8100\|0500\|8309\)"' "$rec/transcript.jsonl"; then
  pass "ReportLevels asked the ribbon counters and sent nothing of a print"
else
  fail "ReportLevels transcript: $(grep -o '"code": *"0x[0-9A-F]*"' "$rec/transcript.jsonl" 2>/dev/null | tr '\n' ' ')"
fi
if grep -q 'commandtoV93m' "$tree/log/error_log"; then
  pass "the scheduler ran commandtoV93m for the command file"
else
  fail "no commandtoV93m in the scheduler log"
fi

# --- A broken reply behind a judgement reaches the scheduler's log ------------
# The ribbon code picks the colour table: a broken reply prints with ribbon
# code 0, and the filter's WARNING line names the exchange, which cupsd logs
# at its warning level.
echo '{"description": "ribbon code reply broken", "faults": [{"command": "0x800F", "kind": "bad_start"}]}' \
  >"$tree/badcode.json"
chmod 644 "$tree/badcode.json"
add_queue badcode "$tree/badcode.json" || fail "lpadmin badcode"
bc=$(submit badcode -o PageSize=P6x8 "$tree/photo.jpg")
expect_eq "job with a broken ribbon code reply" "$(wait_job badcode "$bc" 120)" completed
if grep -q "^W .*\[Job $bc\] Ribbon code query (0x800F) failed (result 0x21" "$tree/log/error_log"; then
  pass "the scheduler logged the broken ribbon code reply as a warning"
else
  fail "no warning for the ribbon code reply: $(grep "\[Job $bc\]" "$tree/log/error_log" | grep -v '^D' | head -n 5)"
fi

# --- ReportFirmware's answer stays after the job ------------------------------
printf '#CUPS-COMMAND\nReportFirmware\n' >"$tree/firmware.cmd"
chmod 644 "$tree/firmware.cmd"
cmd=$(submit levels "$tree/firmware.cmd")
expect_eq "ReportFirmware job" "$(wait_job levels "$cmd" 60)" completed
alert=$(query_attr levels printer-alert-description)
case "$alert" in *"firmware 1.00.00"*"serial number "*) pass "after the job: printer-alert-description = $alert" ;;
  *) fail "after the ReportFirmware job: printer-alert-description = '$alert'" ;; esac

# --- The driver is found by the printer's device ID ---------------------------
if lpinfo -h "$sock" --device-id 'MFG:Quorvane;MDL:V93m;CMD:V93m;CLS:PRINTER;' -m 2>/dev/null |
  grep -q '^V93m/V93m.ppd '; then
  pass "lpinfo --device-id finds V93m/V93m.ppd"
else
  fail "lpinfo --device-id does not find the model"
fi

# --- Every layout has a media name of its own, standard where one exists ------
media=$(query_attr photo media-supported | tr ',' '\n' | grep -v '^custom_m[ai][xn]_')
# (6 x 9 in is not offered: no ribbon prints it.)
expect_eq "media-supported names (one per layout)" "$(echo "$media" | sort -u | grep -c .)" 12
echo "$media" | grep -qx na_6x9_6x9in && fail "media-supported offers na_6x9_6x9in, which no ribbon prints"
for name in na_index-4x6_4x6in na_5x7_5x7in na_index-4x6-ext_6x8in om_small-photo_100x150mm \
  oe_photo-l_3.5x5in; do
  echo "$media" | grep -qx "$name" && pass "media-supported has $name" || fail "media-supported lacks $name: $(echo $media)"
done

# --- What a client asks for by a standard name reaches its layout --------------
# A 6 x 4 ribbon: lp -o media=4x6 is the 6 x 4 layout, the picture turned
# and scaled onto its 1844 x 1240 page.
echo '{"description": "6 x 4 ribbon", "media": {"ribbon_class": 1}, "paper_class": 1}' >"$tree/ribbon6x4.json"
chmod 644 "$tree/ribbon6x4.json"
add_queue small "$tree/ribbon6x4.json" || fail "lpadmin small"
j4x6=$(submit small -o media=4x6 "$tree/photo.jpg")
expect_eq "lp -o media=4x6" "$(wait_job small "$j4x6" 60)" completed
rec=$tree/rec/small/job-$j4x6
check_summary "$rec" "media=4x6"
expect_eq "media=4x6 format byPrintSize" "$(field "$rec/sheet-1-format.json" byPrintSize)" 0
expect_eq "media=4x6 format wHeight" "$(field "$rec/sheet-1-format.json" wHeight)" 1240

# --- Defaults set on the queue reach the print ---------------------------------
# The queue's defaults (lpadmin -o writes them into its PPD) against a job
# naming the same options on a queue without them: the same planes. A job's
# own choice beats the queue's default.
add_queue defaults "$tree/healthy.json" || fail "lpadmin defaults"
lpadmin -h "$sock" -p defaults -o PageSize=P6x6 -o U_Brightness=20 -o EnableMatte=1 ||
  fail "lpadmin -o on the defaults queue"
by_default=$(submit defaults "$tree/photo.jpg")
by_name=$(submit photo -o PageSize=P6x6 -o U_Brightness=20 -o EnableMatte=1 "$tree/photo.jpg")
own=$(submit defaults -o U_Brightness=0 -o EnableMatte=0 "$tree/photo.jpg")
plain=$(submit photo -o PageSize=P6x6 "$tree/photo.jpg")
for pair in "defaults:$by_default" "photo:$by_name" "defaults:$own" "photo:$plain"; do
  expect_eq "job ${pair}" "$(wait_job "${pair%%:*}" "${pair#*:}" 60)" completed
done
same_planes() {
  local p
  for p in 1 2 3; do
    cmp -s "$1/sheet-1-plane-$p.bin" "$2/sheet-1-plane-$p.bin" || return 1
  done
  [ -s "$1/sheet-1-plane-1.bin" ]
}
rec=$tree/rec/defaults/job-$by_default
expect_eq "queue defaults: format wHeight (P6x6)" "$(field "$rec/sheet-1-format.json" wHeight)" 1844
expect_eq "queue defaults: byPlaneFlags (matte)" "$(field "$rec/sheet-1-format.json" byPlaneFlags)" 199
same_planes "$rec" "$tree/rec/photo/job-$by_name" &&
  pass "queue defaults give the planes of a job naming the same options" ||
  fail "queue defaults (job $by_default) and named options (job $by_name) differ"
same_planes "$tree/rec/defaults/job-$own" "$tree/rec/photo/job-$plain" &&
  pass "a job's own options beat the queue's defaults" ||
  fail "job $own with its own options differs from job $plain"

# --- The README's emulator queue prints a plain lp photo.jpg -------------------
mkdir -p "$tree/rec/readme" && chown lp:lp "$tree/rec/readme"
lpadmin -h "$sock" -p V93m-emu -E -v "v93memu:/?record=$tree/rec/readme" -m V93m/V93m.ppd || fail "lpadmin V93m-emu"
plain=$(lp -h "$sock" -d V93m-emu "$tree/photo.jpg" 2>&1 | sed -n 's/^request id is V93m-emu-\([0-9]*\) .*/\1/p')
expect_eq "README queue: lp photo.jpg" "$(wait_job V93m-emu "$plain" 60)" completed
check_summary "$tree/rec/readme/job-$plain" "README queue"
# ============================================================================
# The emulator backend as one printer from job to job. A block of its
# own: the printer state, the recordings' access and an unwritable record
# directory.
# ============================================================================
# ribbon_left QUEUE: the prints left that the queue's marker-message names.
ribbon_left() {
  printer_attr "$1" marker-message | sed -n 's/^\([0-9]*\) prints\{0,1\} left.*/\1/p'
}
emulator_state_checks() {
  local q=emustate rec job1 job2 level1 level2 left1 left2 sheets mode f msg ro
  add_queue "$q" "$tree/healthy.json" || fail "lpadmin $q"
  rec=$tree/rec/$q
  chmod 0755 "$rec"

  job1=$(submit "$q" -o PageSize=P6x8 "$tree/photo.jpg")
  expect_eq "$q: first job" "$(wait_job "$q" "$job1" 60)" completed
  level1=$(printer_attr "$q" marker-levels) left1=$(ribbon_left "$q")
  sheets=$(field "$rec/job-$job1/summary.json" sheets_printed)
  job2=$(submit "$q" -o PageSize=P6x8 "$tree/photo.jpg")
  expect_eq "$q: second job" "$(wait_job "$q" "$job2" 60)" completed
  level2=$(printer_attr "$q" marker-levels) left2=$(ribbon_left "$q")
  # Each job reports the ribbon again as it ends: the queue shows the
  # prints that are left after it, not those it found (300).
  expect_eq "$q: prints left after the first job" "$left1" $((300 - sheets))
  if [ -n "$left2" ] && [ -n "$sheets" ] && [ "$left2" -eq $((left1 - sheets)) ]; then
    pass "$q: prints left drop by the sheets printed ($left1 -> $left2 after $sheets)"
  else
    fail "$q: prints left '$left1' -> '$left2' after '$sheets' sheet(s)"
  fi
  # One print of 300 may not move the percentage.
  if [ -n "$level1" ] && [ -n "$level2" ] && [ "$level2" -le "$level1" ] && [ "$level1" -lt 100 ]; then
    pass "$q: marker-levels below full and not rising from job to job ($level1 -> $level2)"
  else
    fail "$q: marker-levels '$level1' -> '$level2'"
  fi
  expect_eq "$q: state file sheets_printed" "$(field "$rec/printer-state.json" sheets_printed)" 2

  # The backend ran as lp under umask 077; the recordings are as readable as
  # the record directory (0755 here), and another user can read them.
  expect_eq "$q: job folder mode" "$(stat -c '%U %a' "$rec/job-$job2")" "lp 755"
  for f in transcript.jsonl summary.json sheet-1.png sheet-1-plane-1.bin; do
    expect_eq "$q: $f mode" "$(stat -c '%U %a' "$rec/job-$job2/$f")" "lp 644"
  done
  expect_eq "$q: printer-state.json mode" "$(stat -c '%U %a' "$rec/printer-state.json")" "lp 644"
  if runuser -u nobody -- head -c 1 "$rec/job-$job2/sheet-1.png" >/dev/null 2>&1; then
    pass "$q: another user reads the preview"
  else
    fail "$q: another user cannot read $rec/job-$job2/sheet-1.png"
  fi

  # A record directory lp cannot write: the queue stops and its message
  # names the directory (not the filter's "Printer has no response.").
  q=emuro
  ro=$tree/rec-root-only
  mkdir -p "$ro" && chmod 0755 "$ro"
  lpadmin -h "$sock" -p "$q" -E -v "v93memu:/?scenario=$tree/healthy.json&record=$ro" -m V93m/V93m.ppd ||
    fail "lpadmin $q"
  job1=$(submit "$q" -o PageSize=P6x8 "$tree/photo.jpg")
  for _ in $(seq 150); do
    lpstat -h "$sock" -p "$q" 2>/dev/null | grep -q disabled && break
    sleep 0.2
  done
  if lpstat -h "$sock" -p "$q" 2>/dev/null | grep -q disabled; then
    pass "$q: the queue stops"
  else
    fail "$q: the queue did not stop: $(lpstat -h "$sock" -p "$q" 2>&1)"
  fi
  msg=$(printer_attr "$q" printer-state-message)
  case "$msg" in *"record directory $ro "*) pass "$q: printer-state-message = $msg" ;;
    *) fail "$q: printer-state-message = '$msg', expected it to name $ro" ;; esac
  [ -z "$(ls -A "$ro")" ] && pass "$q: nothing written into $ro" || fail "$q: $ro holds $(ls -A "$ro")"
  cancel -h "$sock" "$q-$job1" 2>/dev/null
}
emulator_state_checks
# ============================================================================
# End of the emulator backend block.
# ============================================================================

if grep -q 'ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:' "$tree/log/error_log"; then
  grep 'AddressSanitizer\|LeakSanitizer\|runtime error:' "$tree/log/error_log" | head -n 5
  fail "a sanitizer reported an error under cupsd"
else
  pass "no sanitizer reports in the scheduler log"
fi
left=$(our_job_pids)
[ -z "$left" ] && pass "no filter or backend left running" || fail "still running: $left"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all real-scheduler checks passed"
exit 0
