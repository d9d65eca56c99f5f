#!/usr/bin/env bash
# CUPS sees the printer application as an IPP Everywhere printer: a private
# cupsd (own tree, own socket, never /etc/cups) adds it as a driverless
# queue (lpadmin -m everywhere, on its loopback ipp:// URI) and prints a
# JPEG through it; the emulated printer must receive the sheet.
#
#   driverless_test.sh APP ...
APP=$1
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
pa_add_printer V93m "v93memu:/?record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }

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
# CUPS names sizes by their dimensions: the 6 x 8 in layout is 156.13 x 206.08 mm.
for _ in $(seq 50); do grep -q '^\*PageSize 156.13x206.08mm' "$ppd" 2>/dev/null && break; sleep 0.1; done
grep -q '^\*PageSize 156.13x206.08mm' "$ppd" && pass "the generated PPD offers the printer's media" ||
  fail "no 6 x 8 in page size in the generated PPD"

printf '%s\n' '<< /PageSize [442.56 584.16] >> setpagedevice 1 0.5 0 setrgbcolor 0 0 442.56 584.16 rectfill showpage' >"$tree/orange.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r150 -sOutputFile="$tree/orange.jpg" "$tree/orange.ps"
chmod 644 "$tree/orange.jpg"
media=$(pa_media V93m 6x8)
lp -h "$sock" -d V93m -o media="$media" "$tree/orange.jpg" >"$cups/lp.out" 2>&1 || { cat "$cups/lp.out"; fail "lp"; }
found=""
for _ in $(seq 600); do
  if [ -f "$tree/rec/job-1/summary.json" ] && [ -f "$tree/rec/job-1/sheet-1.png" ]; then found=1; break; fi
  sleep 0.2
done
[ -n "$found" ] && pass "a JPEG printed through CUPS reached the emulated printer" || {
  fail "no sheet reached the emulated printer"
  grep -E 'E \[|Job' "$cups/log/error_log" | tail -n 20
}
expect_state=$(pa_wait_job V93m 1 60)
[ "$expect_state" = completed ] && pass "the application's job completed" || fail "the application's job ended $expect_state"
pa_finish
