#!/usr/bin/env bash
# The web interface as a person opens it: headless Chromium loads every page
# (system home, configuration, security, logs, add printer; the printer's
# home, media, printing defaults, supplies, jobs, configuration and its V93m
# status page). Each page must arrive whole (its closing </html>), the server
# must still be running after it, and no raw "v93m-" attribute key may show
# in the text a person reads (form field names are not text). The printer's
# page prints the test page.
#
# A screenshot of the printer's page is kept as
#   <ctest working directory>/pappl-web/printer.png
# (build/asan/tests/pappl/pappl-web/printer.png in the ASan build), with
# printing.png, supplies.png and status.png beside it
# (V93M_WEB_OUTPUT names another directory).
# PAPPL serves a printer's pages under /NAME/ (its IPP resource is
# /ipp/print/NAME).
#
#   web_test.sh APP PROBE TESTCHART PWG_FROM_RASTER FILTER EMULATOR
APP=$1 probe=$2
. "$(dirname "$0")/app_lib.sh"
chrome=$(command -v chromium || command -v chromium-browser || true)
[ -n "$chrome" ] || { echo "SKIP: chromium is not installed (scripts/setup-deps installs it)"; exit $SKIP; }
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is needed to read the page text"; exit $SKIP; }
out=${V93M_WEB_OUTPUT:-$PWD/pappl-web}
mkdir -p "$out"

pa_start
# A 6 x 4 in ribbon (class 1): the test page prints on the default media.
echo '{"media": {"ribbon_class": 1}}' >"$tree/scenario.json"
pa_add_printer V93m "v93memu:/?scenario=$tree/scenario.json&record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }

# The text a person reads: everything outside tags, scripts and styles, and
# outside the log page's log itself (file names and all, not labels).
page_text() {
  python3 -c '
import html.parser, sys
class T(html.parser.HTMLParser):
    skip_tag, depth = None, 0
    def handle_starttag(self, tag, attrs):
        if self.skip_tag == tag:
            self.depth += 1
        elif self.skip_tag is None and (tag in ("script", "style") or (tag == "pre" and ("id", "log") in attrs)):
            self.skip_tag, self.depth = tag, 1
    def handle_endtag(self, tag):
        if tag == self.skip_tag:
            self.depth -= 1
            if self.depth == 0: self.skip_tag = None
    def handle_data(self, data):
        if self.skip_tag is None: sys.stdout.write(data)
T().feed(open(sys.argv[1], encoding="utf-8", errors="replace").read())
' "$1"
}

chrome_run() {
  # A profile of its own per run; no GPU, no first-run dialogs.
  timeout 60 "$chrome" --headless --no-sandbox --disable-gpu --no-first-run --disable-dev-shm-usage \
    --user-data-dir="$tree/chrome" "$@" 2>>"$tree/chrome.log"
}

# Most pages are an administrator's: the browser opens them as root
# through the local socket (over TCP they would ask for a password).
pa_admin_relay
base="http://127.0.0.1:$admin_port"
pages=(
  "home /"
  "config /config"
  "security /security"
  "logs /logs"
  "addprinter /addprinter"
  "printer /V93m/"
  "media /V93m/media"
  "printing /V93m/printing"
  "supplies /V93m/supplies"
  "jobs /V93m/jobs"
  "printer-config /V93m/config"
  "status /V93m/v93m"
)
for entry in "${pages[@]}"; do
  name=${entry%% *} path=${entry#* }
  chrome_run --dump-dom "$base$path" >"$tree/$name.html"
  if ! kill -0 "$app_pid" 2>/dev/null; then
    fail "$name ($path): the server went down"
    pa_finish
  fi
  if ! grep -q '</html>' "$tree/$name.html" || ! grep -q 'class="footer"' "$tree/$name.html"; then
    fail "$name ($path): the page is cut short ($(wc -c <"$tree/$name.html") bytes)"
    continue
  fi
  text=$(page_text "$tree/$name.html")
  if grep -qi 'v93m-' <<<"$text"; then
    fail "$name ($path): raw keys in the page text: $(grep -oi '[^ ]*v93m-[^ ]*' <<<"$text" | sort -u | tr '\n' ' ')"
  else
    pass "$name ($path) renders, no raw keys"
  fi
done

# The printing defaults speak of the settings by name, with named choices.
printing=$(page_text "$tree/printing.html")
for label in Brightness Contrast Saturation Gamma Sharpness Finish Glossy Matte; do
  grep -q "$label" <<<"$printing" && pass "printing defaults: '$label'" || fail "printing defaults: no '$label'"
done
grep -q '<select name="v93m-finish"' "$tree/printing.html" && pass "the finish is a choice" ||
  fail "the finish is not a list of choices"
# The sharpening mode changes nothing in the print: the form does not offer
# it, and a client does not see it as a setting.
if grep -q 'v93m-sharpen-mode' "$tree/printing.html" || grep -q "Sharpening mode" <<<"$printing"; then
  fail "printing defaults still offer the sharpening mode"
else
  pass "printing defaults: no sharpening mode"
fi
for pair in job-creation-attributes-supported:v93m-finish printer-settable-attributes:v93m-finish-default; do
  attr=${pair%%:*} want=${pair#*:}
  values=$(pa_printer_attr V93m "$attr")
  [[ ",$values," == *",$want,"* && ",$values," != *v93m-sharpen-mode* ]] &&
    pass "$attr: $want, no sharpening mode" || fail "$attr = $values"
done
[ -z "$(pa_printer_attr V93m v93m-sharpen-mode-supported)" ] && pass "no v93m-sharpen-mode-supported" ||
  fail "v93m-sharpen-mode-supported is still there"

# The V93m page: firmware, serial number, prints left, and the resume button.
status=$(page_text "$tree/status.html")
for want in "Firmware" "Serial number" "Prints left"; do
  grep -q "$want" <<<"$status" && pass "status page: '$want'" || fail "status page: no '$want'"
done
grep -q 'type="submit" value="Resume suspended jobs"' "$tree/status.html" && pass "status page: 'Resume suspended jobs'" ||
  fail "status page: no 'Resume suspended jobs' button"

# "Print Test Page" on the printer's page: the chart prints (a sheet is
# recorded, with the red bar's ink: yellow and magenta, no cyan).
session=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$tree/printer.html" | head -n 1)
grep -q 'value="print-test-page"' "$tree/printer.html" && pass "the printer's page offers a test page" ||
  fail "the printer's page offers no test page"
# The page's actions are an administrator's: root over the local socket.
admin_curl -s -o "$tree/testpage.out" --data-urlencode "session=$session" --data-urlencode "action=print-test-page" /V93m/
sheet=""
for _ in $(seq 120); do
  sheet=$(find "$tree/rec" -name 'sheet-1-plane-3.bin' 2>/dev/null | head -n 1)
  [ -n "$sheet" ] && [ -s "$sheet" ] && break
  sleep 0.5
done
if [ -n "$sheet" ]; then
  cyan=$("$probe" mean "$sheet" 1844 20 100 200 400 | cut -d. -f1)
  [ -n "$cyan" ] && [ "$cyan" -lt 60 ] && pass "the test page printed (red bar without cyan: $cyan)" ||
    fail "the test page printed, but its red bar has cyan ink $cyan"
else
  fail "the test page did not print: $(grep -o 'banner">[^<]*' "$tree/testpage.out")"
fi

# Screenshots: the printer's page (kept for people to look at), and its
# printing defaults, supplies and status pages beside it.
for shot in "printer /V93m/" "printing /V93m/printing" "supplies /V93m/supplies" "status /V93m/v93m"; do
  name=${shot%% *} path=${shot#* }
  rm -f "$out/$name.png"
  chrome_run --screenshot="$out/$name.png" --window-size=1280,1000 "$base$path" >/dev/null
  [ -s "$out/$name.png" ] && pass "screenshot of $path: $out/$name.png" || fail "no screenshot of $path"
done
kill -0 "$app_pid" 2>/dev/null && pass "the server is still up" || fail "the server went down"
pa_finish
