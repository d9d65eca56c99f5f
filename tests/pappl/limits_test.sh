#!/usr/bin/env bash
# A server's limits for its clients (app/ClientLimits.h), as a shared server
# needs them where printing takes no password:
#  - job-k-octets-supported, jpeg-k-octets-supported and
#    pdf-k-octets-supported give the size limit (PAPPL 1.3.1 alone reports
#    the last two as 0-0: no document at all);
#  - a document above the limit is refused with
#    client-error-request-entity-too-large and nothing of it stays in the
#    spool, whether its size is announced (Content-Length) or not (chunked);
#    one below it is taken;
#  - slow clients: connections past max-clients wait, a connection that
#    has not sent its request within request-timeout is closed, and so is
#    one whose document comes slower than 1 kB a second after that time;
#  - a full spool (a tmpfs smaller than the free space kept, when the test
#    runs as root) refuses a document with server-error-busy.
#
#   limits_test.sh APP ...
APP=$1
. "$(dirname "$0")/app_lib.sh"

# ---- the defaults: 256 MB, in units of 1024 octets ----
pa_start
pa_add_printer V93m "v93memu:/?record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
for attr in job-k-octets-supported jpeg-k-octets-supported pdf-k-octets-supported; do
  value=$(pa_printer_attr V93m "$attr")
  [ "$value" = "0-262144" ] && pass "$attr is $value" || fail "$attr is '$value', want 0-262144 (256 MB)"
done
pa_stop
rm -f "$tree/state"

# ---- small limits, to see them at work ----
pa_start -o listen-hostname=127.0.0.1 -o max-job-size=1 -o max-clients=4 -o request-timeout=2
pa_add_printer V93m "v93memu:/?record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
value=$(pa_printer_attr V93m jpeg-k-octets-supported)
[ "$value" = "0-1024" ] && pass "max-job-size=1: jpeg-k-octets-supported is $value" ||
  fail "max-job-size=1: jpeg-k-octets-supported is '$value', want 0-1024"

# print_status FILE TRANSFER: the status of a Print-Job of FILE as a JPEG,
# sent chunked (-C) or with a Content-Length (-L).
print_status() {
  cat >"$tree/print.test" <<T
{ OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format image/jpeg
  FILE $1
  DISPLAY status-message }
T
  ipptool -v "$2" -t "$(printer_uri V93m)" "$tree/print.test" >"$tree/print.out" 2>&1
  sed -n 's/^ *status-code = \([a-z-]*\).*/\1/p' "$tree/print.out" | head -n 1
}
# PAPPL logs the size of every document it has spooled whole; a refused
# one is never spooled past the limit.
spooled() { grep -cE 'Received [0-9]{7,} bytes of document data' "$tree/app.log"; }

head -c 2000000 /dev/urandom >"$tree/big.jpg"
head -c 300000 /dev/urandom >"$tree/small.jpg"
for transfer in -C -L; do
  status=$(print_status "$tree/big.jpg" "$transfer")
  [ "$status" = client-error-request-entity-too-large ] && pass "2 MB document ($transfer): $status" ||
    { fail "2 MB document ($transfer): '$status', want client-error-request-entity-too-large"; cat "$tree/print.out"; }
  grep -q 'larger than the 1 MB' "$tree/print.out" && pass "2 MB document ($transfer): the reason is given" ||
    fail "2 MB document ($transfer): no reason in the answer"
  [ "$(spooled)" -eq 0 ] && pass "2 MB document ($transfer): not spooled" ||
    fail "2 MB document ($transfer): spooled whole"
  [ -z "$(find "$tree/spool" -type f -size +100k)" ] && pass "2 MB document ($transfer): nothing of it in the spool" ||
    fail "2 MB document ($transfer): a part of it stays in the spool"
  kill -0 "$app_pid" 2>/dev/null || { fail "the server died"; pa_finish; }
done
status=$(print_status "$tree/small.jpg" -C)
[ "$status" = successful-ok ] && pass "300 kB document: taken" || fail "300 kB document: '$status'"

# Six slow clients, each with one byte of a request line: four are served
# at once, the others wait; each is closed once its 2 s are up.
log_accepted() { grep -c 'Accepted connection' "$tree/app.log"; }
before=$(log_accepted)
slow=()
for _ in 1 2 3 4 5 6; do
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  printf 'G' >&"$fd"
  slow+=("$fd")
done
sleep 1
accepted=$(( $(log_accepted) - before ))
[ "$accepted" -le 4 ] && pass "max-clients=4: $accepted of 6 slow connections taken at once" ||
  fail "max-clients=4: $accepted of 6 slow connections taken at once"
closed=0
for fd in "${slow[@]}"; do
  printf 'E' >&"$fd" 2>/dev/null
  timeout 10 cat <&"$fd" >/dev/null 2>&1 && closed=$((closed + 1))
  exec {fd}>&-
done
[ "$closed" -eq 6 ] && pass "request-timeout=2: the server closed all 6 slow connections" ||
  fail "request-timeout=2: $closed of 6 slow connections closed within their time"
value=$(pa_printer_attr V93m printer-state)
[ -n "$value" ] && pass "the server answers after the slow clients ($value)" || fail "the server no longer answers"

# A Print-Job whose request comes at once and whose JPEG then comes a byte
# a second (below the floor of 1 kB a second): dropped once its 2 s are up.
byte() { printf "\\x$(printf %02x "$1")"; }
ipp_attr() { # TAG NAME VALUE
  byte "$1"; byte $((${#2} >> 8)); byte $((${#2} & 255)); printf '%s' "$2"
  byte $((${#3} >> 8)); byte $((${#3} & 255)); printf '%s' "$3"
}
{
  byte 2; byte 0; byte 0; byte 2; byte 0; byte 0; byte 0; byte 1; byte 1
  ipp_attr 0x47 attributes-charset utf-8
  ipp_attr 0x48 attributes-natural-language en
  ipp_attr 0x45 printer-uri "$(printer_uri V93m)"
  ipp_attr 0x42 requesting-user-name tester
  ipp_attr 0x49 document-format image/jpeg
  byte 3
} >"$tree/slow.ipp"
exec {fd}<>"/dev/tcp/127.0.0.1/$port"
printf 'POST /ipp/print/V93m HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nContent-Type: application/ipp\r\nContent-Length: %s\r\n\r\n' \
  "$port" $(($(stat -c %s "$tree/slow.ipp") + 100000)) >&"$fd"
cat "$tree/slow.ipp" >&"$fd"
( for _ in $(seq 12); do printf 'x' 2>/dev/null || exit 0; sleep 1; done ) >&"$fd" &
dripper=$!
started_pids+=("$dripper")
timeout 10 cat <&"$fd" >/dev/null 2>&1 && pass "a document at a byte a second: the server closed the connection" ||
  fail "a document at a byte a second: the connection is still open after 10 s"
exec {fd}>&-
wait "$dripper" 2>/dev/null
pa_stop
rm -f "$tree/state"

# ---- a full spool ----
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=8m tmpfs "$tree/spool" 2>/dev/null; then
  pa_start
  pa_add_printer V93m "v93memu:/?record=$tree/rec" || fail "add printer (spool on an 8 MB tmpfs)"
  status=$(print_status "$tree/small.jpg" -C)
  [ "$status" = server-error-busy ] && pass "spool of 8 MB (32 MB kept free): $status" ||
    { fail "spool of 8 MB: '$status', want server-error-busy"; cat "$tree/print.out"; }
  grep -q 'spool area is full' "$tree/print.out" && pass "full spool: the reason is given" ||
    fail "full spool: no reason in the answer"
  pa_stop
  umount "$tree/spool"
else
  note "not root or no tmpfs: the full spool is not tried"
fi
pa_finish
