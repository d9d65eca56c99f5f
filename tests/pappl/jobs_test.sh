#!/usr/bin/env bash
# Jobs as clients send them, through ipptool:
#   - documents in formats the printer does not take (plain text,
#     PostScript, bytes of no known format) by Print-Job and by
#     Create-Job + Send-Document: refused or aborted, and the server stays up;
#   - ten jobs queued at once print in the order they came (the order of
#     the sheets the emulated printer recorded);
#   - vendor defaults set on the printer (Set-Printer-Attributes) reach a job
#     that does not name them: its planes equal those of a job that names the
#     same values;
#   - values outside -supported: a job naming one is not printed and says
#     why; Set-Printer-Attributes and the web form do not keep one.
#
#   jobs_test.sh APP PROBE TESTCHART PWG_FROM_RASTER FILTER EMULATOR
APP=$1 probe=$2 testchart=$3 pwgconv=$4
. "$(dirname "$0")/app_lib.sh"
command -v gs >/dev/null 2>&1 || { echo "SKIP: gs is not installed (scripts/setup-deps installs it)"; exit $SKIP; }
command -v curl >/dev/null 2>&1 || { echo "SKIP: curl is not installed"; exit $SKIP; }
up() { kill -0 "$app_pid" 2>/dev/null || { fail "the server went down ($1)"; pa_finish; }; }

pa_start
# A printer with a 6 x 4 in ribbon (class 1): jobs that name no media print
# the printer's 6 x 4 in default, whatever the media list is called.
echo '{"media": {"ribbon_class": 1}}' >"$tree/scenario.json"
pa_add_printer V93m "v93memu:/?scenario=$tree/scenario.json&record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }

# ipptool test file of one request; $1 the name, the rest its lines.
ipp_file() { local f="$tree/$1.test"; shift; printf '%s\n' "$@" >"$f"; echo "$f"; }
head_lines=('  GROUP operation-attributes-tag' '  ATTR charset attributes-charset utf-8'
  '  ATTR naturalLanguage attributes-natural-language en' '  ATTR uri printer-uri $uri'
  '  ATTR name requesting-user-name tester')

# --- Formats the printer does not take.
printf 'Hello, printer.\n' >"$tree/note.txt"
printf '%%!PS-Adobe-3.0\n/Helvetica findfont 24 scalefont setfont 72 72 moveto (Hi) show showpage\n' >"$tree/page.ps"
head -c 20000 /dev/urandom | tr -d '%' >"$tree/noise.bin"
printf 'XX' | cat - "$tree/noise.bin" >"$tree/noise2.bin"
for entry in "text/plain note.txt" "application/postscript page.ps" "application/octet-stream noise2.bin"; do
  format=${entry%% *} file=$tree/${entry#* }
  # Print-Job: refused with document-format-not-supported, or taken and
  # then aborted with the document's format named in the log.
  t=$(ipp_file print-bad '{ OPERATION Print-Job' "${head_lines[@]}" \
    "  ATTR mimeMediaType document-format $format" "  FILE $file" \
    '  STATUS successful-ok' '  STATUS client-error-document-format-not-supported' '  DISPLAY job-id }')
  ipptool -t "$(printer_uri V93m)" "$t" >"$tree/bad.out" 2>&1 || fail "Print-Job $format: unexpected answer: $(grep -m1 -i 'status' "$tree/bad.out")"
  job=$(sed -n 's/^ *job-id (integer) = //p' "$tree/bad.out" | head -n 1)
  if [ -n "$job" ]; then
    expect_eq "$(pa_wait_job V93m "$job" 30)" aborted "Print-Job $format: the job aborts"
    # The reason comes within about a second of the abort (PAPPL's own
    # text, "Job aborted.", until then).
    message=""
    for _ in $(seq 25); do
      message=$(pa_job_attr V93m "$job" job-state-message)
      [[ "$message" == *format* ]] && break
      sleep 0.2
    done
    [[ "$message" == *"format"* ]] && pass "Print-Job $format: the job says why ($message)" ||
      fail "Print-Job $format: job-state-message is '$message'"
  else
    pass "Print-Job $format: refused"
  fi
  up "Print-Job $format"
  # Create-Job, then Send-Document.
  t=$(ipp_file create '{ OPERATION Create-Job' "${head_lines[@]}" '  STATUS successful-ok' '  EXPECT job-id OF-TYPE integer' '  DISPLAY job-id }')
  ipptool -t "$(printer_uri V93m)" "$t" >"$tree/create.out" 2>&1 || { fail "Create-Job refused"; continue; }
  job=$(sed -n 's/^ *job-id (integer) = //p' "$tree/create.out" | head -n 1)
  t=$(ipp_file send '{ OPERATION Send-Document' "${head_lines[@]}" '  ATTR integer job-id $job' \
    "  ATTR mimeMediaType document-format $format" '  ATTR boolean last-document true' "  FILE $file" \
    '  STATUS successful-ok' '  STATUS client-error-document-format-not-supported }')
  ipptool -t -d job="$job" "$(printer_uri V93m)" "$t" >"$tree/send.out" 2>&1 || fail "Send-Document $format: unexpected answer"
  state=$(pa_wait_job V93m "$job" 30)
  [ "$state" = aborted ] || [ "$state" = canceled ] && pass "Create-Job + Send-Document $format: not printed ($state)" ||
    fail "Create-Job + Send-Document $format: job is $state"
  up "Send-Document $format"
done
grep -q "Unable to process job with format" "$tree/app.log" && pass "the log names the format it cannot print" ||
  note "no job reached the job thread (all refused up front)"

# --- Ten jobs queued at once print first in, first out. Job k is a plain
# grey page, lighter for each later job, so the recorded sheets' ink
# (yellow plane) falls job by job in the order the printer printed them.
for k in $(seq 0 9); do
  g=$(awk -v k="$k" 'BEGIN { printf "%.3f", 0.15 + 0.08 * k }')
  printf '<< /PageSize [442.56 297.6] >> setpagedevice %s setgray 0 0 442.56 297.6 rectfill showpage\n' "$g" >"$tree/grey$k.ps"
  gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r40 -sOutputFile="$tree/grey$k.jpg" "$tree/grey$k.ps" || fail "gs made no JPEG"
done
rm -rf "$tree/rec" && mkdir -p "$tree/rec"
jobs=()
for k in $(seq 0 9); do
  jobs+=("$(pa_submit V93m "$tree/grey$k.jpg" image/jpeg)")
done
for job in "${jobs[@]}"; do
  [ "$(pa_wait_job V93m "$job" 120)" = completed ] || fail "queued job $job did not complete"
done
# The sheets in the order the printer received them (file times), and
# their yellow ink.
mapfile -t planes < <(find "$tree/rec" -name 'sheet-*-plane-1.bin' -printf '%T@ %p\n' | sort -n | cut -d' ' -f2-)
expect_eq "${#planes[@]}" 10 "ten queued jobs, ten sheets"
means=()
for p in "${planes[@]}"; do
  means+=("$("$probe" mean "$p" 1844 200 200 1600 1000 | cut -d. -f1)")
done
ordered=1
for i in $(seq 1 $((${#means[@]} - 1))); do
  [ "${means[$i]}" -lt "${means[$((i - 1))]}" ] || ordered=""
done
[ -n "$ordered" ] && pass "queued jobs printed in the order they came (yellow ink ${means[*]})" ||
  fail "queued jobs printed out of order (yellow ink by print order: ${means[*]}; falling means first in, first out)"

# --- Vendor defaults on the printer reach a job that does not name them.
set_defaults() {
  local t lines=() a
  for a in "$@"; do lines+=("  ATTR $a"); done
  t=$(ipp_file set '{ OPERATION Set-Printer-Attributes' "${head_lines[@]}" '  GROUP printer-attributes-tag' \
    "${lines[@]}" '  STATUS successful-ok' '  STATUS client-error-attributes-or-values-not-supported }')
  # A change: root over the local socket (an administrator there).
  ipptool -t "$(admin_printer_uri V93m)" "$t" >"$tree/set.out" 2>&1
}
set_defaults "integer v93m-brightness-default 40" "integer v93m-gamma-default 150" "keyword v93m-finish-default matte" ||
  fail "Set-Printer-Attributes of supported defaults refused"
expect_eq "$(pa_printer_attr V93m v93m-brightness-default)" 40 "v93m-brightness-default is 40"
"$testchart" -p P6x4 -o "$tree/chart.ras" && "$pwgconv" "$tree/chart.ras" "$tree/chart.pwg" || { echo "FAIL: chart"; exit 1; }
plain=$(pa_submit V93m "$tree/chart.pwg" image/pwg-raster)
expect_eq "$(pa_wait_job V93m "$plain" 90)" completed "job without vendor attributes completes"
named=$(pa_submit V93m "$tree/chart.pwg" image/pwg-raster "integer v93m-brightness 40" \
  "integer v93m-gamma 150" "keyword v93m-finish matte")
expect_eq "$(pa_wait_job V93m "$named" 90)" completed "job naming the same values completes"
# Where each job's sheet went (one folder per job, or one for all).
sheet_of() { find "$tree/rec" -name "sheet-*-plane-$2.bin" -printf '%T@ %p\n' | sort -n | tail -n "$1" | head -n 1 | cut -d' ' -f2-; }
same=1
for plane in 1 2 3; do
  cmp -s "$(sheet_of 2 $plane)" "$(sheet_of 1 $plane)" || same=""
done
[ -n "$same" ] && pass "printer defaults reach the job: planes equal those of the job naming them" ||
  fail "the job without vendor attributes printed other planes than the job naming the printer's defaults"
format_of() { find "$tree/rec" -name 'sheet-*-format.json' -printf '%T@ %p\n' | sort -n | tail -n "$1" | head -n 1 | cut -d' ' -f2-; }
expect_eq "$("$probe" field "$(format_of 2)" raw 2>/dev/null)" "$("$probe" field "$(format_of 1)" raw 2>/dev/null)" \
  "the finish default reaches the job's print format (matte)"

# --- Values outside -supported.
for attr in "integer v93m-brightness 500" "integer v93m-gamma 1" "keyword v93m-finish shiny"; do
  job=$(pa_submit V93m "$tree/chart.pwg" image/pwg-raster "$attr")
  if [ -z "$job" ]; then
    pass "job with $attr: refused"
  else
    state=$(pa_wait_job V93m "$job" 60)
    message=$(pa_job_attr V93m "$job" job-state-message)
    [ "$state" = aborted ] && [[ "$message" == *"not supported"* ]] &&
      pass "job with $attr: not printed ($message)" || fail "job with $attr: $state, '$message'"
  fi
  up "job with $attr"
done
for attr in "integer v93m-brightness-default 500" "integer v93m-gamma-default 1" "keyword v93m-finish-default shiny"; do
  set_defaults "$attr"
  name=${attr#* } name=${name%% *}
  sleep 2  # PAPPL's main loop takes a changed configuration within a second
  value=$(pa_printer_attr V93m "$name")
  case "$name" in
    v93m-brightness-default) want=40 ;; v93m-gamma-default) want=150 ;; *) want=matte ;;
  esac
  expect_eq "$value" "$want" "Set-Printer-Attributes $attr: the supported default stays"
done

# --- The web form, sent whole as a browser sends it (every field with its
# shown value), with "abc" and then 500 for the brightness: nothing changes.
# Prints the form's fields, urlencoded, with NAME=VALUE overrides.
form_data() {
  python3 - "$@" <<'PY'
import html.parser, sys, urllib.parse
class F(html.parser.HTMLParser):
    fields, select = {}, None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("name") and a.get("type") not in ("submit", "checkbox"):
            self.fields[a["name"]] = a.get("value", "")
        elif tag == "input" and a.get("type") == "checkbox" and "checked" in a:
            self.fields[a["name"]] = "on"
        elif tag == "select":
            self.select = a.get("name")
        elif tag == "option" and self.select and ("selected" in a or self.select not in self.fields):
            self.fields[self.select] = a.get("value", "")
    def handle_endtag(self, tag):
        if tag == "select": self.select = None
f = F(); f.feed(open(sys.argv[1], encoding="utf-8").read())
for o in sys.argv[2:]:
    k, v = o.split("=", 1); f.fields[k] = v
print(urllib.parse.urlencode(f.fields))
PY
}
post_brightness() {
  # The form is an administrator's: root over the local socket.
  admin_curl -s -o "$tree/printing.html" /V93m/printing
  grep -q 'name="session"' "$tree/printing.html" || fail "the printing defaults page has no form session"
  admin_curl -s -o "$tree/form.out" --data "$(form_data "$tree/printing.html" "v93m-brightness=$1")" /V93m/printing
  grep -q "Changes saved" "$tree/form.out" || fail "web form brightness '$1': PAPPL did not take the form"
  sleep 2  # PAPPL's main loop takes a changed configuration within a second
}
post_brightness 30
expect_eq "$(pa_printer_attr V93m v93m-brightness-default)" 30 "web form brightness 30: the default becomes 30"
for value in abc 500; do
  post_brightness "$value"
  expect_eq "$(pa_printer_attr V93m v93m-brightness-default)" 30 "web form brightness '$value': the default stays 30"
  expect_eq "$(pa_printer_attr V93m v93m-gamma-default)" 150 "web form brightness '$value': the other defaults stay"
done
up "the web form"
pa_finish
