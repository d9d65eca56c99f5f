#!/usr/bin/env bash
# Pictures sent the way phones send them (ipptool): a media-col of a
# standard size with zero margins and print-color-mode color, to the
# emulated printer with its 6 x 8 in ribbon. A portrait and a landscape photo
# on 4 x 6 in are turned to lie as the half sheet does, not cropped; a cut
# JPEG ends the job with the cause; a 16384 x 16384 JPEG prints with the
# server's peak memory measured; ten jobs queued back to back record one
# folder each and take prints off the ribbon; a cancel in the middle of a
# sheet closes the printer job; a 5 x 7 in request on the 6 x 8 in ribbon is
# refused with the reason; an emulator URI outside the configured root is
# refused.
#
#   phone_test.sh APP PROBE ...
APP=$1 probe=$2
. "$(dirname "$0")/app_lib.sh"
command -v gs >/dev/null 2>&1 || { echo "SKIP: gs is not installed (scripts/setup-deps installs it)"; exit $SKIP; }
# ImageMagick draws the test pictures.
convert=$(pa_imagemagick) || { echo "SKIP: ImageMagick's convert is not installed (scripts/setup-deps installs it)"; exit $SKIP; }

# Under AddressSanitizer freed memory is held back for a while; a small
# quarantine keeps the measured peak that of the program's own buffers.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16"
pa_start
scenario=$tree/scenario.json
echo '{}' >"$scenario"
pa_add_printer V93m "v93memu:/?scenario=$scenario&record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
four_by_six=$(pa_media_col 10160 15240)

# --- Idle and healthy with the 6 x 8 in ribbon: no supply state; the
# loaded sheet is the ready media and the default.
expect_eq "$(pa_printer_attr V93m printer-state-reasons)" none "idle printer, 6 x 8 in ribbon: no state reasons"
expect_eq "$(pa_printer_attr V93m media-ready)" na_index-4x6-ext_6x8in "media-ready follows the 6 x 8 in ribbon"
expect_eq "$(pa_printer_attr V93m media-default)" na_index-4x6-ext_6x8in "media-default follows it"

# Photos with a yellow band along their top edge, red then blue halves, a
# green band along the bottom edge and a black square in the top left
# corner: portrait, and the same turned a quarter clockwise into landscape
# (its top edge on the right, the square at its top right).
"$convert" -size 1200x1800 xc:red -fill blue -draw 'rectangle 0,900 1199,1799' -fill yellow \
  -draw 'rectangle 0,0 1199,179' -fill lime -draw 'rectangle 0,1620 1199,1799' \
  -fill black -draw 'rectangle 0,0 149,149' "$tree/portrait.jpg"
"$convert" -size 1800x1200 xc:blue -fill red -draw 'rectangle 900,0 1799,1199' -fill lime \
  -draw 'rectangle 0,0 179,1199' -fill yellow -draw 'rectangle 1620,0 1799,1199' \
  -fill black -draw 'rectangle 1650,0 1799,149' "$tree/landscape.png"

field() { "$probe" field "$tree/rec/job-$1/sheet-1-format.json" "$2"; }
# Mean of a plane over columns X0..X1-1 of the middle 400 lines of the
# printed part (planes are 1844 wide).
mean() {
  local lines mid
  lines=$(field "$1" wHeight)
  mid=$((lines / 2))
  "$probe" mean "$tree/rec/job-$1/sheet-1-plane-$2.bin" 1844 "$3" $((mid - 200)) "$4" $((mid + 200)) | cut -d. -f1
}

# --- Portrait and landscape on 4 x 6 in: the 6 x 8 in ribbon prints it as
# half of a split sheet, a 1844 x 1240 page. The portrait picture is turned
# a quarter clockwise (as the CUPS filter turns pages, so a picture CUPS
# turned onto portrait paper comes back upright), the landscape one is not:
# on both, the bands lie along the page's columns in order, green at the
# left edge, blue, red, yellow at the right edge, and the black square at
# the top right. Cropped, the edge bands would be lost; mirrored, the
# square would be at the bottom.
for photo in portrait.jpg:image/jpeg landscape.png:image/png; do
  file=${photo%%:*} format=${photo#*:}
  job=$(pa_submit V93m "$tree/$file" "$format" "$four_by_six" "keyword print-color-mode color")
  expect_eq "$(pa_wait_job V93m "$job" 90)" completed "$file on 4 x 6 in completes"
  # The job's log lines, kept before PAPPL starts a new log file.
  grep -h "\[Job $job\]" "$tree"/app.log* | grep -v 'request:\|response:' >"$tree/job-$job.log"
  expect_eq "$(field "$job" byPrintSize)" 9 "$file: the lower half of a split 6 x 8 in sheet"
  expect_above "$(mean "$job" 3 20 150)" 150 "$file: green edge at the left (cyan)"
  expect_below "$(mean "$job" 2 20 150)" 60 "$file: green edge at the left (no magenta)"
  expect_above "$(mean "$job" 3 300 800)" 150 "$file: blue next (cyan)"
  expect_below "$(mean "$job" 1 300 800)" 60 "$file: blue next (no yellow)"
  expect_above "$(mean "$job" 2 1000 1600)" 150 "$file: red next (magenta)"
  expect_below "$(mean "$job" 3 1000 1600)" 60 "$file: red next (no cyan)"
  expect_below "$(mean "$job" 3 1700 1830)" 60 "$file: yellow edge at the right (no cyan)"
  expect_below "$(mean "$job" 2 1700 1830)" 60 "$file: yellow edge at the right (no magenta)"
  plane3() { "$probe" mean "$tree/rec/job-$job/sheet-1-plane-3.bin" 1844 "$@" | cut -d. -f1; }
  expect_above "$(plane3 1740 10 1830 90)" 150 "$file: the black square at the page's top right"
  expect_below "$(plane3 1740 1150 1830 1230)" 60 "$file: yellow, not black, at the page's bottom right"
done

# --- A 5 x 7 in photo cannot print on the 6 x 8 in ribbon: the Print-Job
# is refused with the reason (app/RibbonCheck.h), and no job is made.
refuse=$tree/refuse.test
pa_print_job_test "$refuse" "$tree/portrait.jpg" image/jpeg client-error-attributes-or-values-not-supported \
  "$(pa_media_col 12700 17780)"
jobs_before=$(find "$tree/rec" -maxdepth 1 -name 'job-*' | wc -l)
ipptool -tv "$(printer_uri V93m)" "$refuse" >"$refuse.out" 2>&1 &&
  pass "5 x 7 in on the 6 x 8 in ribbon is refused" ||
  fail "5 x 7 in on the 6 x 8 in ribbon is refused: $(grep -m1 'status-code' "$refuse.out")"
expect_eq "$(sed -n 's/^ *status-message (textWithoutLanguage) = //p' "$refuse.out" | head -n 1)" \
  "Ribbon type mismatch! The 6 x 8 in ribbon loaded cannot print 5 x 7 in. It prints 6 x 8 in and 6 x 6 in." \
  "5 x 7 in: the reason names the ribbon and what it prints"
expect_eq "$(find "$tree/rec" -maxdepth 1 -name 'job-*' | wc -l)" "$jobs_before" "5 x 7 in: nothing reaches the printer"

# --- A JPEG cut short: the job ends with the cause, nothing is printed.
head -c 20000 "$tree/portrait.jpg" >"$tree/cut.jpg"
job=$(pa_submit V93m "$tree/cut.jpg" image/jpeg "$four_by_six")
expect_eq "$(pa_wait_job V93m "$job" 60)" aborted "a cut JPEG aborts"
message=$(pa_job_attr V93m "$job" job-state-message)
[[ "$message" == *"damaged"*"Premature end of JPEG file"* ]] && pass "a cut JPEG: '$message'" ||
  fail "a cut JPEG: job-state-message '$message'"
[ ! -f "$tree/rec/job-$job/sheet-1-plane-1.bin" ] && pass "a cut JPEG prints nothing" || fail "a cut JPEG printed a sheet"

# --- 16384 x 16384 pixels: decoded at an eighth, the server's peak memory
# stays far below the 800 MB the whole picture would take.
gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -g16384x16384 -r72 -dJPEGQ=40 -sOutputFile="$tree/big.jpg" \
  -c '0 0 1 setrgbcolor 0 0 16384 16384 rectfill 1 0 0 setrgbcolor 0 8192 16384 8192 rectfill showpage'
job=$(pa_submit V93m "$tree/big.jpg" image/jpeg "keyword media na_index-4x6-ext_6x8in")
expect_eq "$(pa_wait_job V93m "$job" 300)" completed "a 16384 x 16384 JPEG prints"
hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$app_pid/status")
[ -n "$hwm" ] || { fail "no VmHWM for the server ($app_pid)"; hwm=999999999; }
note "server peak resident memory (VmHWM): $((hwm / 1024)) MB"
expect_below "$((hwm / 1024))" 200 "the server's peak memory in MB with the large JPEG"
big_cyan() { "$probe" mean "$tree/rec/job-$job/sheet-1-plane-3.bin" 1844 200 "$1" 1600 "$2" | cut -d. -f1; }
expect_below "$(big_cyan 200 800)" 60 "the large JPEG: its red top half on top (no cyan)"
expect_above "$(big_cyan 1700 2300)" 150 "the large JPEG: its blue bottom half below (cyan)"

# --- Ten jobs queued back to back: one record folder each, each with its
# sheet; the ribbon's prints go down by one a sheet.
before=$(pa_printer_attr V93m marker-levels)
first=""
for i in $(seq 10); do
  j=$(pa_submit V93m "$tree/portrait.jpg" image/jpeg "keyword media na_index-4x6-ext_6x8in")
  first=${first:-$j}
done
last=$j
all=1
for j in $(seq "$first" "$last"); do
  [ "$(pa_wait_job V93m "$j" 120)" = completed ] || { all=""; fail "queued job $j did not complete"; }
  [ "$("$probe" field "$tree/rec/job-$j/summary.json" sheets_printed 2>/dev/null)" = 1 ] ||
    { all=""; fail "queued job $j: no sheet of its own in job-$j/"; }
done
[ -n "$all" ] && pass "10 queued jobs: one folder and one sheet each"
# 300 prints of 400 at the start; 13 sheets printed by now: 287 = 71 %
# (the status query between jobs reads it, at most once a second).
for _ in $(seq 20); do
  after=$(pa_printer_attr V93m marker-levels)
  [ "$after" = 71 ] && break
  sleep 0.5
done
expect_eq "$after" 71 "the ribbon level drops with the prints taken (was $before)"

# --- Cancel in the middle of a sheet: the printer stays busy after the
# first plane; the cancel ends the job and closes the printer job.
echo '{"status": {"after_plane": [{"plane": 1, "bytes": "81 00 00", "polls": 0}]}}' >"$scenario"
job=$(pa_submit V93m "$tree/portrait.jpg" image/jpeg "keyword media na_index-4x6-ext_6x8in")
for _ in $(seq 100); do
  grep -q 'CMD_PLANE1_BEGIN' "$tree/rec/job-$job/transcript.jsonl" 2>/dev/null && break
  sleep 0.2
done
sleep 1
pa_cancel_job V93m "$job" || fail "Cancel-Job refused"
expect_eq "$(pa_wait_job V93m "$job" 20)" canceled "a cancel in the middle of a sheet cancels the job"
for _ in $(seq 50); do [ -f "$tree/rec/job-$job/summary.json" ] && break; sleep 0.2; done
started=$("$probe" field "$tree/rec/job-$job/summary.json" jobs_started)
ended=$("$probe" field "$tree/rec/job-$job/summary.json" jobs_ended)
[ "${started:-0}" -ge 1 ] && [ "$started" = "$ended" ] && pass "the cancelled printer job was closed ($started started, $ended ended)" ||
  fail "cancel: printer jobs started $started, ended $ended"
echo '{}' >"$scenario"

# --- A 6 x 4 in ribbon loaded: the ready media follows it (the status
# query between jobs), and a job naming no media prints the whole 6 x 4 in
# sheet (print size 0).
echo '{"media": {"ribbon_class": 1}}' >"$scenario"
for _ in $(seq 20); do
  ready=$(pa_printer_attr V93m media-ready)
  [ "$ready" = na_index-4x6_4x6in ] && break
  sleep 0.5
done
expect_eq "$ready" na_index-4x6_4x6in "media-ready follows a 6 x 4 in ribbon"
expect_eq "$(pa_printer_attr V93m printer-state-reasons)" none "idle printer, 6 x 4 in ribbon: no state reasons"
job=$(pa_submit V93m "$tree/landscape.png" image/png)
expect_eq "$(pa_wait_job V93m "$job" 90)" completed "no media named, 6 x 4 in ribbon: completes"
expect_eq "$(field "$job" byPrintSize)" 0 "no media named: the loaded 6 x 4 in sheet"
echo '{}' >"$scenario"

# --- An emulator URI writing outside the configured root is refused.
if "$app" add -d Elsewhere -m v93m -v "v93memu:/?record=/var/tmp/v93m-not-allowed" >"$tree/add2.out" 2>&1; then
  fail "an emulator URI outside V93M_EMULATOR_ROOT was added"
else
  pass "an emulator URI outside V93M_EMULATOR_ROOT is refused"
fi
# (PAPPL starts a new log file once it passes 1 MB.)
grep -q 'Printer not added: .*/var/tmp/v93m-not-allowed.* is not under V93M_EMULATOR_ROOT' "$tree"/app.log* &&
  pass "the log says why" || fail "no reason in the log for the refused emulator URI"
pa_finish
