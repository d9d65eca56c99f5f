#!/usr/bin/env bash
# Who reaches the server, checked with ss, curl and ipptool:
#   - by default it listens on loopback only (nothing on other addresses);
#   - with private-server it has no TCP listener at all, and the local socket
#     still answers;
#   - with sharing=yes it listens on every address, pages can be read from
#     another address, but changing a setting (the web form, Set-Printer-
#     Attributes) needs a user name and password of the admin group: without
#     them it is refused, and the setting stays.
#
#   access_test.sh APP PROBE TESTCHART PWG_FROM_RASTER FILTER EMULATOR
APP=$1
. "$(dirname "$0")/app_lib.sh"
command -v ss >/dev/null 2>&1 || { echo "SKIP: ss is not installed (iproute2)"; exit $SKIP; }
command -v curl >/dev/null 2>&1 || { echo "SKIP: curl is not installed"; exit $SKIP; }

# The local addresses the server listens on for its port, one a line.
listeners() { ss -Hltn "sport = :$port" | awk '{ print $4 }' | sed "s/:$port\$//" | sort -u; }
# An address of this machine other than loopback, if it has one.
other_ip=$(ip -4 -o addr show scope global 2>/dev/null | awk '{ sub(/\/.*/, "", $4); print $4; exit }')

# --- Default: loopback only.
pa_start -o log-level=debug
got=$(listeners | tr '\n' ' ')
bad=$(listeners | grep -vE '^(127\.0\.0\.1|\[::1\])$' || true)
[ -n "$got" ] && [ -z "$bad" ] && pass "default: listens on loopback only ($got)" ||
  fail "default: listens on '$got' (beyond loopback: '$bad')"
if [ -n "$other_ip" ]; then
  curl -s -m 5 -o /dev/null "http://$other_ip:$port/" && fail "default: reachable on $other_ip" ||
    pass "default: not reachable on $other_ip"
fi
pa_stop

# --- private-server: no TCP listener; the local socket answers.
pa_start -o private-server=true
expect_eq "$(listeners | tr '\n' ' ')" "" "private-server: no TCP listener on port $port"
"$app" printers >"$tree/printers.out" 2>&1 && pass "private-server: the local socket answers" ||
  fail "private-server: the local socket does not answer: $(cat "$tree/printers.out")"
pa_stop

# --- sharing=yes: every address; changes need the admin's password.
if [ -z "$other_ip" ]; then
  note "no address beyond loopback: the sharing checks are skipped"
  pa_finish
fi
pa_start -o sharing=yes
got=$(listeners | tr '\n' ' ')
listeners | grep -qE '^(0\.0\.0\.0|\*|\[::\])$' && pass "sharing: listens on every address ($got)" ||
  fail "sharing: listens on '$got'"
pa_add_printer V93m "v93memu:/?record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
code=$(curl -s -m 10 -o "$tree/remote-home.html" -w '%{http_code}' "http://$other_ip:$port/")
expect_eq "$code" 200 "sharing: the home page is readable from $other_ip"
# The printing defaults form from another address, without a password.
curl -s -m 10 -o "$tree/printing.html" "http://$other_ip:$port/V93m/printing"
session=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$tree/printing.html" | head -n 1)
code=$(curl -s -m 10 -o "$tree/post.html" -w '%{http_code}' --data-urlencode "session=$session" \
  --data-urlencode "v93m-brightness=30" "http://$other_ip:$port/V93m/printing")
# 401/403: no or wrong credentials; 426: PAPPL asks a remote administrator
# for TLS first (these tests run with tls=no).
[ "$code" = 401 ] || [ "$code" = 403 ] || [ "$code" = 426 ] && pass "sharing: the web form without a password is refused ($code)" ||
  fail "sharing: the web form without a password answered $code"
# Set-Printer-Attributes from another address, without a password.
cat >"$tree/set.test" <<'T'
{ OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name tester
  GROUP printer-attributes-tag
  ATTR integer v93m-brightness-default 30
  STATUS successful-ok }
T
ipptool -T 10 -t "ipp://$other_ip:$port/ipp/print/V93m" "$tree/set.test" >"$tree/set.out" 2>&1 &&
  fail "sharing: Set-Printer-Attributes without a password succeeded" ||
  pass "sharing: Set-Printer-Attributes without a password is refused"
sleep 2
expect_eq "$(pa_printer_attr V93m v93m-brightness-default)" 0 "sharing: the default is unchanged"
pa_finish
