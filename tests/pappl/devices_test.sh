#!/usr/bin/env bash
# The machine's set-up does not stop the server, and the emulator does not
# take the real printer away:
#  - with V93M_EMULATOR=1 (as every test runs) a usb: printer can still be
#    added beside a v93memu: one, and the system lists both schemes;
#  - with no avahi-daemon running, listing the devices works: the
#    "devices" sub-command ends normally and the web interface's "Add
#    Printer" page leaves the server up (PAPPL's DNS-SD listing aborted
#    both).
#
#   devices_test.sh APP ...
APP=$1
. "$(dirname "$0")/app_lib.sh"

pa_start
pa_add_printer Emu "v93memu:/?record=$tree/rec" && pass "a v93memu: printer is added" || fail "add a v93memu: printer"
if "$app" add -d Usb -m v93m -v "usb://Quorvane/V93m?serial=T0001" >"$tree/add-usb.out" 2>&1; then
  pass "a usb: printer is added with the emulator on"
else
  fail "a usb: printer is refused with the emulator on: $(cat "$tree/add-usb.out")"
fi
cat >"$tree/system.test" <<'T'
{ OPERATION Get-System-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri system-uri $uri
  ATTR keyword requested-attributes smi55357-device-uri-schemes-supported
  DISPLAY smi55357-device-uri-schemes-supported }
T
schemes=$(ipptool -t "ipp://127.0.0.1:$port/ipp/system" "$tree/system.test" 2>/dev/null |
  sed -n 's/^ *smi55357-device-uri-schemes-supported ([^)]*) = //p')
case ",$schemes," in
  *,usb,*v93memu,*|*v93memu,*usb,*) pass "device schemes: $schemes" ;;
  *) fail "device schemes '$schemes', want usb and v93memu" ;;
esac

# PAPPL's DNS-SD listing, with the emulator off as on a user's machine.
if pgrep -x avahi-daemon >/dev/null 2>&1; then
  note "avahi-daemon runs here: the listing without it is not tried"
else
  pa_stop
  rm -f "$tree/state"
  unset V93M_EMULATOR
  pa_start
  timeout 60 "$app" devices >"$tree/devices.out" 2>&1
  rc=$?
  [ "$rc" -lt 128 ] && pass "\"devices\" without avahi-daemon ends (status $rc)" ||
    { fail "\"devices\" without avahi-daemon ends with status $rc"; tail -n 3 "$tree/devices.out"; }
  if command -v curl >/dev/null 2>&1; then
    code=$(curl -s -o "$tree/addprinter.html" -w '%{http_code}' --max-time 60 "http://127.0.0.1:$port/addprinter")
    sleep 0.5
    kill -0 "$app_pid" 2>/dev/null && pass "\"Add Printer\" page without avahi-daemon ($code): the server is up" ||
      { fail "\"Add Printer\" page without avahi-daemon: the server died"; tail -n 3 "$tree/app.out"; }
  fi
fi
pa_finish
