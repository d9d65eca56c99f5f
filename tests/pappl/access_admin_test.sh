#!/usr/bin/env bash
# Who administers the server and who cancels a job, tried as an
# unprivileged user (nobody) and as root, over the local socket and over
# loopback TCP:
#   - nobody's attempts to add a printer, change a default
#     (Set-Printer-Attributes), post a web form (printing defaults, the
#     access password) or cancel another user's job are refused on both, and
#     change nothing; over the local socket a claimed requesting-user-name
#     does not help;
#   - nobody prints and cancels its own jobs on both; over the local socket
#     the job's owner is the peer, whatever name the request claims;
#   - root administers over the local socket (adds a printer, changes a
#     default, pauses the printer, cancels another's job), and
#     over TCP is asked for a password (401: a real PAM login is not tried);
#   - a member of the admin group administers over the local socket (the
#     group given as nogroup, nobody's own);
#   - a printer on a file: device is refused, to root as well;
#   - on a shared server a user cancels its own job without a password,
#     not another's.
#
#   access_admin_test.sh APP PROBE TESTCHART PWG_FROM_RASTER FILTER EMULATOR
APP=$1
. "$(dirname "$0")/app_lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (its clients run as nobody through runuser)"; exit $SKIP; }
for tool in runuser curl gs; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done
id nobody >/dev/null 2>&1 || { echo "SKIP: no user nobody"; exit $SKIP; }
# nobody runs the program and reads the tree: every folder above them must
# be searchable by others.
runuser -u nobody -- test -x "$APP" || { echo "SKIP: nobody cannot run $APP (a folder above it is private)"; exit $SKIP; }

as_nobody() { runuser -u nobody -- "$@"; }
sock=/run/$app_name.sock
sock_host=$(printf '%s' "$sock" | sed 's|/|%2F|g')
tcp_uri() { echo "ipp://127.0.0.1:$port$1"; }
sock_uri() { echo "ipp://$sock_host$1"; }
photo=$tree/photo.jpg
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r50 -g300x400 -sOutputFile="$photo" \
  -c '0.9 0.4 0.1 setrgbcolor 0 0 432 576 rectfill showpage' || { echo "FAIL: gs made no JPEG"; exit 1; }
chmod 644 "$photo"

# ipp_test NAME LINE...: an ipptool file of these lines (operation group
# first), readable by nobody.
ipp_test() {
  local f="$tree/$1.test"
  shift
  printf '%s\n' "$@" >"$f"
  chmod 644 "$f"
  echo "$f"
}
head_lines=('  GROUP operation-attributes-tag' '  ATTR charset attributes-charset utf-8'
            '  ATTR naturalLanguage attributes-natural-language en')
# As the "add" sub-command sends it.
t_create=$(ipp_test create '{ OPERATION Create-Printer' "${head_lines[@]}" '  ATTR uri system-uri $uri' \
  '  ATTR name requesting-user-name $who' '  ATTR keyword printer-service-type print' \
  '  ATTR keyword smi55357-driver v93m' '  ATTR uri smi55357-device-uri $device' \
  '  GROUP printer-attributes-tag' '  ATTR name printer-name $name' '  STATUS successful-ok }')
t_set=$(ipp_test set '{ OPERATION Set-Printer-Attributes' "${head_lines[@]}" '  ATTR uri printer-uri $uri' \
  '  ATTR name requesting-user-name $who' '  GROUP printer-attributes-tag' \
  '  ATTR integer v93m-brightness-default $value' '  STATUS successful-ok }')
t_print=$(ipp_test print '{ OPERATION Print-Job' "${head_lines[@]}" '  ATTR uri printer-uri $uri' \
  '  ATTR name requesting-user-name $who' '  ATTR mimeMediaType document-format image/jpeg' \
  "  FILE $photo" '  STATUS successful-ok' '  DISPLAY job-id }')
t_cancel=$(ipp_test cancel '{ OPERATION Cancel-Job' "${head_lines[@]}" '  ATTR uri printer-uri $uri' \
  '  ATTR integer job-id $job' '  ATTR name requesting-user-name $who' '  STATUS successful-ok }')
t_pause=$(ipp_test pause '{ OPERATION Pause-Printer' "${head_lines[@]}" '  ATTR uri printer-uri $uri' \
  '  STATUS successful-ok }')

# RUNNER: as_nobody, or as_root for the test's own user.
as_root() { "$@"; }
# print_job RUNNER URI USER: the job id, empty when refused.
print_job() {
  "$1" ipptool -t -d who="$3" "$2" "$t_print" 2>/dev/null | sed -n 's/^ *job-id (integer) = //p' | head -n 1
}
# cancel_job RUNNER URI USER JOB: status 0 when the cancel is accepted.
cancel_job() {
  "$1" ipptool -t -d who="$3" -d job="$4" "$2" "$t_cancel" >"$tree/cancel.out" 2>&1
}
# The printer's brightness default, asked as root over TCP (reading needs
# nobody's permission).
brightness() { pa_printer_attr V93m v93m-brightness-default; }
printer_list() { "$app" printers 2>/dev/null | tr '\n' ' '; }
# A web page's session token, as root gets it over the local socket.
session_of() {
  curl -s -m 10 --unix-socket "$sock" "http://localhost$1" |
    sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' | head -n 1
}

# --- A server on loopback, the emulated printer added by root -------------
pa_start
pa_add_printer V93m "v93memu:/?record=$tree/rec" && pass "root adds a printer over the local socket" ||
  { echo "FAIL: root cannot add a printer"; exit 1; }
chmod 777 "$tree/rec"

# --- nobody administers nothing ----------------------------------------------
as_nobody "$app" add -d Nsock -m v93m -v "v93memu:/?record=$tree/rec" >"$tree/nobody-add.out" 2>&1 &&
  fail "nobody adds a printer over the local socket" || pass "nobody's add over the local socket is refused"
as_nobody ipptool -t -d who=root -d name=Ntcp -d device="v93memu:/?record=$tree/rec" "$(tcp_uri /ipp/system)" \
  "$t_create" >"$tree/nobody-create.out" 2>&1 && fail "nobody's Create-Printer over TCP succeeded" ||
  pass "nobody's Create-Printer over TCP is refused ($(grep -o 'status-code = [a-z-]*' "$tree/nobody-create.out" | head -n 1))"
expect_eq "$(printer_list)" "V93m " "nobody added no printer"

for via in sock tcp; do
  as_nobody ipptool -t -d who=root -d value=40 "$("${via}_uri" /ipp/print/V93m)" "$t_set" >"$tree/set.out" 2>&1 &&
    fail "nobody's Set-Printer-Attributes over $via succeeded" ||
    pass "nobody's Set-Printer-Attributes over $via is refused"
done
expect_eq "$(brightness)" 0 "nobody changed no default"

# The web forms: the printer page's actions (pausing it), the printing
# defaults and the access password, with a valid session token. Refused:
# 401 (asked for a password) over TCP, 403 over the local socket.
for page in /V93m/ /V93m/printing /security; do
  session=$(session_of "$page")
  [ -n "$session" ] || fail "root over the local socket gets no form at $page"
  code=$(as_nobody curl -s -m 10 --unix-socket "$sock" -o /dev/null -w '%{http_code}' \
    --data-urlencode "session=$session" --data-urlencode "action=pause-printer" --data-urlencode "v93m-brightness=50" \
    --data-urlencode "new_password=Secret-1234" --data-urlencode "new_password2=Secret-1234" "http://localhost$page")
  expect_eq "$code" 403 "nobody's POST to $page over the local socket is forbidden"
  code=$(as_nobody curl -s -m 10 -o /dev/null -w '%{http_code}' --data-urlencode "session=$session" \
    --data-urlencode "action=pause-printer" --data-urlencode "v93m-brightness=50" --data-urlencode "new_password=Secret-1234" \
    --data-urlencode "new_password2=Secret-1234" "http://127.0.0.1:$port$page")
  expect_eq "$code" 401 "nobody's POST to $page over TCP is asked for a password"
done
expect_eq "$(brightness)" 0 "the web forms changed no default"
expect_eq "$(pa_printer_attr V93m printer-state)" idle "the printer page's form did not pause the printer"
code=$(curl -s -m 10 --unix-socket "$sock" -o "$tree/home.html" -w '%{http_code}' http://localhost/security)
[ "$code" = 200 ] && ! grep -q 'name="password"' "$tree/home.html" &&
  pass "no access password was set: root still opens /security without a login" ||
  fail "root's /security answered $code$(grep -q 'name="password"' "$tree/home.html" && echo ' with a login form')"

# --- Jobs: another's refused, one's own cancelled ------------------------------
# Paused, the printer keeps every job pending.
ipptool -t "$(sock_uri /ipp/print/V93m)" "$t_pause" >/dev/null 2>&1 && pass "root pauses the printer over the local socket" ||
  fail "root cannot pause the printer over the local socket"
root_job=$(print_job as_root "$(tcp_uri /ipp/print/V93m)" root)
[ -n "$root_job" ] || fail "root's job was not accepted"
cancel_job as_nobody "$(tcp_uri /ipp/print/V93m)" nobody "$root_job" &&
  fail "nobody cancels root's job over TCP" || pass "nobody's cancel of root's job over TCP is refused"
cancel_job as_nobody "$(sock_uri /ipp/print/V93m)" root "$root_job" &&
  fail "nobody, claiming to be root, cancels root's job over the local socket" ||
  pass "nobody's cancel of root's job over the local socket is refused, whatever name it claims"
state=$(pa_job_attr V93m "$root_job" job-state)
[ "$state" = pending ] || [ "$state" = pending-held ] && pass "root's job is still waiting ($state)" ||
  fail "root's job is '$state'"

job=$(print_job as_nobody "$(tcp_uri /ipp/print/V93m)" nobody)
[ -n "$job" ] && pass "nobody prints over TCP (job $job)" || fail "nobody's Print-Job over TCP was refused"
cancel_job as_nobody "$(tcp_uri /ipp/print/V93m)" nobody "$job" && pass "nobody cancels its own job over TCP" ||
  fail "nobody cannot cancel its own job over TCP: $(grep -m1 status-code "$tree/cancel.out")"
job=$(print_job as_nobody "$(sock_uri /ipp/print/V93m)" root)
[ -n "$job" ] && pass "nobody prints over the local socket (job $job)" || fail "nobody's Print-Job over the local socket was refused"
expect_eq "$(pa_job_attr V93m "$job" job-originating-user-name)" nobody \
  "a job over the local socket belongs to the peer, not to the name claimed"
cancel_job as_nobody "$(sock_uri /ipp/print/V93m)" nobody "$job" && pass "nobody cancels its own job over the local socket" ||
  fail "nobody cannot cancel its own job over the local socket: $(grep -m1 status-code "$tree/cancel.out")"
expect_eq "$(pa_job_attr V93m "$job" job-state)" canceled "nobody's job is cancelled"

# --- root administers over the local socket, is asked a password over TCP --
ipptool -t -d who=nobody -d value=20 "$(sock_uri /ipp/print/V93m)" "$t_set" >/dev/null 2>&1 &&
  pass "root's Set-Printer-Attributes over the local socket succeeds" ||
  fail "root's Set-Printer-Attributes over the local socket was refused"
expect_eq "$(brightness)" 20 "root's default is kept"
ipptool -t -d who=root -d value=30 "$(tcp_uri /ipp/print/V93m)" "$t_set" >"$tree/root-set.out" 2>&1
grep -q 'status-code = client-error-not-authenticated' "$tree/root-set.out" &&
  pass "root's Set-Printer-Attributes over TCP without a password is asked for one" ||
  fail "root's Set-Printer-Attributes over TCP: $(grep -m1 -E 'status-code|FAIL' "$tree/root-set.out")"
cancel_job as_root "$(sock_uri /ipp/print/V93m)" tester "$root_job" && pass "root cancels a job over the local socket" ||
  fail "root cannot cancel a job over the local socket"
ipptool -t -d who=root -d name=Second -d device="v93memu:/?record=$tree/rec" "$(sock_uri /ipp/system)" \
  "$t_create" >/dev/null 2>&1 && pass "root's Create-Printer over the local socket succeeds" ||
  fail "root's Create-Printer over the local socket was refused"
expect_eq "$(printer_list)" "Second V93m " "the printer root added is there"
pa_stop

# --- The admin group's members; no file: device, even for them -------------
# The emulator is off: PAPPL then offers its own schemes, file: among them.
rm -f "$tree/state"
V93M_EMULATOR=0 pa_start -o listen-hostname=127.0.0.1 -o admin-group=nogroup
as_nobody "$app" add -d Usb -m v93m -v "usb://Quorvane/V93m?serial=T1" >"$tree/member-add.out" 2>&1
expect_eq "$(printer_list)" "Usb " "a member of the admin group adds a printer over the local socket"
# PAPPL's file: device is a directory it writes each job into.
mkdir -p "$tree/filedev"
for device in "file://$tree/filedev" "socket://127.0.0.1:9" "ipp://127.0.0.1:9/ipp/print"; do
  "$app" add -d Other -m v93m -v "$device" >"$tree/root-add.out" 2>&1
  expect_eq "$(printer_list)" "Usb " "root cannot add a printer on $device"
done
[ -z "$(ls -A "$tree/filedev")" ] && pass "nothing was written to the file: device" ||
  fail "written into the file: device: $(ls -A "$tree/filedev")"
pa_stop

# --- Sharing: one's own job without a password, not another's --------------
rm -f "$tree/state"
pa_start -o sharing=yes
pa_add_printer V93m "v93memu:/?record=$tree/rec" || fail "root cannot add a printer to the shared server"
ipptool -t "$(sock_uri /ipp/print/V93m)" "$t_pause" >/dev/null 2>&1 || fail "root cannot pause the shared printer"
alice=$(print_job as_root "$(tcp_uri /ipp/print/V93m)" alice)
cancel_job as_root "$(tcp_uri /ipp/print/V93m)" bob "$alice" && fail "sharing: bob cancels alice's job without a password" ||
  pass "sharing: bob's cancel of alice's job is refused"
cancel_job as_root "$(tcp_uri /ipp/print/V93m)" alice "$alice" && pass "sharing: alice cancels her own job without a password" ||
  fail "sharing: alice cannot cancel her own job: $(grep -m1 status-code "$tree/cancel.out")"
expect_eq "$(pa_job_attr V93m "$alice" job-state)" canceled "sharing: alice's job is cancelled"
pa_finish
