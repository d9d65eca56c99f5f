#!/usr/bin/env bash
# CUPS sees the printer application as an IPP Everywhere printer: a private
# cupsd (own tree, own socket, never /etc/cups) adds it as a driverless
# queue (lpadmin -m everywhere, on its loopback ipp:// URI) and prints
# through it as a user would: lp -o media=4x6, the standard name, 5 x 7 in
# (with a 5 x 7 in ribbon loaded), no media at all, a 3-page PDF and a PNG.
# Each job completes, the emulated printer receives the layout that prints
# the size on the loaded ribbon, and the planes are colour, not grey. Then
# 5 x 7 in on a 6 x 8 in ribbon: refused, and lpstat says why.
#
#   driverless_test.sh APP PROBE ...
APP=$1 probe=$2
. "$(dirname "$0")/app_lib.sh"
. "$(dirname "$0")/../support/private_cupsd.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: a private cupsd needs root; run the tests as root, as CI does"
  exit $SKIP
fi
for tool in cupsd lpadmin lp lpstat gs; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (scripts/setup-deps installs it)"; exit $SKIP; }
done
getent passwd lp >/dev/null || { echo "SKIP: there is no lp user for cupsd"; exit $SKIP; }

pa_start
scenario=$tree/scenario.json
echo '{}' >"$scenario"
pa_add_printer V93m "v93memu:/?scenario=$scenario&record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }

cups=$tree/cups
sock=$cups/cups.sock
mkdir -p "$cups"/{etc/ppd,serverbin,cache,run,spool/tmp,log}
chmod -R 755 "$cups"
for d in backend cgi-bin daemon driver filter monitor notifier; do
  ln -s "/usr/lib/cups/$d" "$cups/serverbin/$d"
done
start_private_cupsd "$cups" "$sock" "$cups/serverbin" /usr/share/cups
rc=$?
started_pids+=("$cupsd_pid")
[ "$rc" -eq 0 ] || { cat "$cups/log/cupsd.out"; echo "FAIL: cupsd did not start"; exit 1; }
note "cupsd $cupsd_pid on $sock"

# Stop cupsd first at exit (its backends print to the application).
trap 'stop_private_cupsd; pa_cleanup' EXIT

if lpadmin -h "$sock" -p V93m -E -v "$(printer_uri V93m)" -m everywhere >"$cups/lpadmin.out" 2>&1; then
  pass "lpadmin -m everywhere makes a driverless queue"
else
  cat "$cups/lpadmin.out"
  echo "FAIL: lpadmin -m everywhere"
  exit 1
fi
ppd=$cups/etc/ppd/V93m.ppd
for _ in $(seq 50); do grep -q '^\*PageSize 4x6' "$ppd" 2>/dev/null && break; sleep 0.1; done
grep -q '^\*PageSize 4x6' "$ppd" && pass "the generated PPD offers 4x6" || fail "no 4x6 page size in the generated PPD"
grep -q '^\*DefaultColorModel: RGB' "$ppd" && pass "the generated PPD defaults to colour" ||
  fail "the generated PPD defaults to $(sed -n 's/^\*DefaultColorModel: //p' "$ppd")"

# An orange photo (portrait), a 3-page PDF of orange pages and an orange PNG.
printf '%s\n' '<< /PageSize [288 432] >> setpagedevice 1 0.5 0 setrgbcolor 0 0 288 432 rectfill showpage' >"$tree/orange.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r150 -sOutputFile="$tree/orange.jpg" "$tree/orange.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=png16m -r150 -sOutputFile="$tree/orange.png" "$tree/orange.ps"
printf '%s\n' '<< /PageSize [288 432] >> setpagedevice' \
  '1 1 3 { pop 1 0.5 0 setrgbcolor 0 0 288 432 rectfill showpage } for' >"$tree/three.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$tree/three.pdf" "$tree/three.ps"
chmod 644 "$tree"/orange.* "$tree/three.pdf"

# load_ribbon SCENARIO: the emulated printer gets another ribbon, as a user
# changes it between jobs: it takes longer than PAPPL's one second between
# status queries, and a client's Get-Printer-Attributes then makes the
# application read it (a backend of the job before still polling within
# that second would otherwise leave the application with the last ribbon).
load_ribbon() {
  local old
  old=$(cat "$scenario" 2>/dev/null)
  echo "$1" >"$scenario"
  [ "$old" = "$1" ] && return
  sleep 2.2
  pa_printer_attr V93m media-ready >/dev/null
}

# The application numbers the jobs CUPS sends it from 1.
app_job=0
# cups_print TEXT SCENARIO PRINT-SIZE SHEETS LP-ARGS...: prints through the
# queue with that printer loaded and checks the application's job, its
# sheets' print-size code and the colour of the first sheet's planes.
cups_print() {
  local text=$1 scen=$2 size=$3 sheets=$4 state dir yellow cyan
  shift 4
  load_ribbon "$scen"
  app_job=$((app_job + 1))
  lp -h "$sock" -d V93m "$@" >"$cups/lp.out" 2>&1 || { cat "$cups/lp.out"; fail "$text: lp"; return; }
  for _ in $(seq 600); do [ -f "$tree/rec/job-$app_job/summary.json" ] && break; sleep 0.2; done
  state=$(pa_wait_job V93m "$app_job" 90)
  if [ "$state" != completed ]; then
    fail "$text: the application's job ended $state ($(pa_job_attr V93m "$app_job" job-state-message))"
    grep -E 'E \[|Job' "$cups/log/error_log" | tail -n 10
    return
  fi
  pass "$text: completed"
  dir=$tree/rec/job-$app_job
  [ "$("$probe" field "$dir/summary.json" sheets_printed)" = "$sheets" ] && pass "$text: $sheets sheet(s)" ||
    fail "$text: $("$probe" field "$dir/summary.json" sheets_printed) sheets, want $sheets"
  [ "$("$probe" field "$dir/sheet-1-format.json" byPrintSize)" = "$size" ] && pass "$text: print size $size" ||
    fail "$text: print size $("$probe" field "$dir/sheet-1-format.json" byPrintSize), want $size"
  # Orange prints yellow and no cyan; grey would give the planes alike.
  yellow=$("$probe" mean "$dir/sheet-1-plane-1.bin" 1844 200 200 1600 1000 | cut -d. -f1)
  cyan=$("$probe" mean "$dir/sheet-1-plane-3.bin" 1844 200 200 1600 1000 | cut -d. -f1)
  [ "$yellow" -gt 150 ] && [ "$cyan" -lt 60 ] && pass "$text: colour planes (yellow $yellow, cyan $cyan)" ||
    fail "$text: planes not orange (yellow $yellow, cyan $cyan)"
}

ribbon_5x7='{"media": {"ribbon_class": 2}, "paper_class": 2}'
# The 6 x 8 in ribbon: 4 x 6 in is the lower half of a split sheet (print
# size 9); the whole sheet is 3; 5 x 7 in on its own ribbon is 2.
cups_print "lp -o media=4x6" '{}' 9 1 -o media=4x6 "$tree/orange.jpg"
cups_print "lp -o media=na_index-4x6_4x6in" '{}' 9 1 -o media=na_index-4x6_4x6in "$tree/orange.jpg"
cups_print "lp -o media=5x7 (5 x 7 in ribbon)" "$ribbon_5x7" 2 1 -o media=5x7 "$tree/orange.jpg"
cups_print "lp with no media" '{}' 3 1 "$tree/orange.jpg"
# Three 4 x 6 in pages: two share a split sheet (17), the third a half.
cups_print "3-page PDF on 4x6" '{}' 17 2 -o media=4x6 "$tree/three.pdf"
cups_print "PNG" '{}' 9 1 -o media=4x6 "$tree/orange.png"

# 5 x 7 in on the 6 x 8 in ribbon (the last one the printer reported): the
# application refuses the job when CUPS validates it, with the reason; CUPS
# cancels it and lpstat says that the printer cannot print these options
# (CUPS's ipp backend words every client-error-attributes-or-values-
# not-supported so), and CUPS's log has the application's reason. Nothing
# is printed and no job is made in the application.
load_ribbon '{}'
lp -h "$sock" -d V93m -o media=5x7 "$tree/orange.jpg" >"$cups/lp.out" 2>&1 || { cat "$cups/lp.out"; fail "5x7 on 6x8: lp"; }
cups_job=$(sed -n 's/^request id is V93m-\([0-9]*\).*/\1/p' "$cups/lp.out")
for _ in $(seq 300); do [ -z "$(lpstat -h "$sock" -o V93m 2>/dev/null)" ] && break; sleep 0.2; done
lpstat -h "$sock" -W completed -l -o V93m >"$cups/lpstat.out" 2>&1
status=$(sed -n "/^V93m-$cups_job /,/queued for/s/^[[:space:]]*Status: //p" "$cups/lpstat.out")
[ "$status" = "Printer cannot print with supplied options." ] && pass "5x7 on 6x8: lpstat: $status" ||
  { fail "5x7 on 6x8: lpstat says '$status'"; cat "$cups/lpstat.out"; }
grep -q "Validate-Job: client-error-attributes-or-values-not-supported (Ribbon type mismatch! The 6 x 8 in ribbon loaded cannot print 5 x 7 in. It prints 6 x 8 in and 6 x 6 in.)" \
  "$cups/log/error_log" && pass "5x7 on 6x8: the reason is in CUPS's log" || fail "5x7 on 6x8: no reason in CUPS's log"
[ ! -e "$tree/rec/job-$((app_job + 1))" ] && ! grep -q "Media na_5x7_5x7in on the 6 x 8 in ribbon" "$tree/app.log" &&
  pass "5x7 on 6x8: no job started in the application" || fail "5x7 on 6x8: the application started a job"
pa_finish
