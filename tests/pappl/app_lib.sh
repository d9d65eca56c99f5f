# Shared helpers of the printer application's tests (sourced).
#
# Each test runs its own v93m-printer-app server: loopback only, a port of
# its own, state file, spool and emulator records in a temporary tree. The
# program runs through a symbolic link with a name of its own, because
# PAPPL's main loop names its local socket (/run/NAME.sock for root) after
# the program: two tests at once, or a test beside a real server, never
# share it. Everything started is stopped by its PID at exit.
#
# Needs: APP (the program), set by the caller before sourcing.
set -uo pipefail
umask 022

SKIP=77
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Checks that name what they compared: equal, or a number below or above a
# bound (an empty value fails).
expect_eq() { [ "$1" = "$2" ] && pass "$3" || fail "$3: got '$1', want '$2'"; }
expect_below() { [ -n "$1" ] && [ "$1" -lt "$2" ] && pass "$3 ($1)" || fail "$3: got '$1', want below $2"; }
expect_above() { [ -n "$1" ] && [ "$1" -gt "$2" ] && pass "$3 ($1)" || fail "$3: got '$1', want above $2"; }

# pa_imagemagick: prints the path of ImageMagick's convert, which draws the
# tests' pictures; fails when there is none. The system's own copy comes
# first: a program named convert earlier in PATH may be a wrapper or
# something else altogether, so whichever is used must say it is ImageMagick.
pa_imagemagick() {
  local candidate
  for candidate in /usr/bin/convert "$(command -v convert 2>/dev/null)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ] && "$candidate" -version 2>/dev/null | grep -q ImageMagick; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}
pass() { echo "ok: $*"; }
note() { echo "-- $*"; }

for tool in ipptool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (scripts/setup-deps installs it)"; exit $SKIP; }
done

tree=$(mktemp -d /tmp/v93m-app.XXXXXX)
chmod 755 "$tree"
mkdir -p "$tree/spool" "$tree/rec"
app_name="v93m-app-test-$$-${RANDOM}"
ln -s "$APP" "$tree/$app_name"
app="$tree/$app_name"
# Under AddressSanitizer, PAPPL's own main-loop leak is suppressed (see
# lsan.supp); every other leak still fails the program.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
# The emulated printer is opt-in: the tests turn it on and let it read
# and write under their own tree only.
export V93M_EMULATOR=1 V93M_EMULATOR_ROOT=$tree
app_pid=""
port=""
started_pids=()

pa_cleanup() {
  local rc=$?
  local p
  for p in "${started_pids[@]}"; do
    kill -0 "$p" 2>/dev/null && kill -TERM "$p" 2>/dev/null
  done
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid"
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && kill -KILL "$app_pid"
    wait "$app_pid" 2>/dev/null
  fi
  for p in "${started_pids[@]}"; do
    kill -0 "$p" 2>/dev/null && kill -KILL "$p" 2>/dev/null
  done
  # PAPPL leaves its local socket behind.
  rm -f "/run/$app_name.sock" "${TMPDIR:-/tmp}/$app_name$(id -u).sock"
  if [ "$failures" -ne 0 ] || [ "$rc" -ne 0 ]; then
    echo "---- last application log lines ----"
    tail -n 40 "$tree/app.log" 2>/dev/null
  fi
  if [ -n "${V93M_KEEP_APP_TREE:-}" ]; then echo "kept $tree"; else rm -rf "$tree"; fi
}
trap pa_cleanup EXIT
trap 'exit 130' INT TERM

# Starts the server on a free port (tries a few), on loopback; with
# arguments, these server options (-o NAME=VALUE ...) take the place of
# listen-hostname=127.0.0.1. With private-server there is no TCP listener:
# the local socket alone says the server is up.
pa_start() {
  local try listen=(-o listen-hostname=127.0.0.1) private=""
  [ $# -gt 0 ] && listen=("$@")
  [[ " $* " == *private-server* ]] && private=1
  for try in 1 2 3 4 5 6; do
    port=$((20000 + RANDOM % 20000))
    "$app" server -o server-port="$port" "${listen[@]}" -o tls=no \
      -o spool-directory="$tree/spool" -o state-file="$tree/state" \
      -o log-file="$tree/app.log" -o log-level=debug >"$tree/app.out" 2>&1 &
    app_pid=$!
    for _ in $(seq 100); do
      kill -0 "$app_pid" 2>/dev/null || break
      if [ -S "/run/$app_name.sock" ] && { [ -n "$private" ] || (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }; then
        note "v93m-printer-app $app_pid on port $port (${listen[*]})"
        return 0
      fi
      sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && kill -KILL "$app_pid"
    wait "$app_pid" 2>/dev/null
    app_pid=""
  done
  cat "$tree/app.out"
  echo "FAIL: the printer application did not start"
  exit 1
}

# Stops the server started by pa_start (for a test that starts another).
pa_stop() {
  [ -n "$app_pid" ] || return 0
  kill -TERM "$app_pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null
  app_pid=""
  rm -f "/run/$app_name.sock" "${TMPDIR:-/tmp}/$app_name$(id -u).sock"
}

printer_uri() { echo "ipp://127.0.0.1:$port/ipp/print/$1"; }

# The server's local socket (root's), where the peer's credentials decide:
# root administers there without a password, which over TCP it would need.
pa_sock=/run/$app_name.sock
# admin_printer_uri PRINTER: the printer's URI over the local socket.
admin_printer_uri() { echo "ipp://$(printf '%s' "$pa_sock" | sed 's|/|%2F|g')/ipp/print/$1"; }
# pa_admin_relay: relays a loopback TCP port ($admin_port) to the local
# socket, as root: for a browser, which cannot speak to a domain socket, to
# open the administrator's pages (needs python3).
pa_admin_relay() {
  admin_port=""
  python3 - "$pa_sock" >"$tree/relay.port" 2>"$tree/relay.err" <<'PY' &
import socket, sys, threading
def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
        b.shutdown(socket.SHUT_WR)
    except OSError:
        pass
def serve(conn):
    unix = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        unix.connect(sys.argv[1])
    except OSError:
        conn.close()
        return
    back = threading.Thread(target=pump, args=(unix, conn), daemon=True)
    back.start()
    pump(conn, unix)
    back.join()
    conn.close()
    unix.close()
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    c, _ = listener.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
PY
  started_pids+=($!)
  for _ in $(seq 50); do
    admin_port=$(head -n 1 "$tree/relay.port" 2>/dev/null)
    [ -n "$admin_port" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the relay to the local socket did not start: $(cat "$tree/relay.err")"
  exit 1
}

# admin_curl CURL-ARGS... PATH: a web page over the local socket.
admin_curl() {
  local path=${*: -1}
  curl --unix-socket "$pa_sock" "${@:1:$#-1}" "http://localhost$path"
}

# pa_add_printer NAME DEVICE-URI
pa_add_printer() {
  "$app" add -d "$1" -m v93m -v "$2" >"$tree/add.out" 2>&1 || { cat "$tree/add.out"; return 1; }
}

# pa_print_job_test TEST FILE FORMAT STATUS [ATTR-LINE ...]: writes an
# ipptool test that sends FILE with Print-Job and expects STATUS. Each
# ATTR-LINE is an ipptool ATTR line for the job template group, e.g.
# 'keyword media na_index-4x6_4x6in'.
pa_print_job_test() {
  local t=$1 file=$2 format=$3 status=$4 a
  shift 4
  {
    echo '{ OPERATION Print-Job'
    echo '  GROUP operation-attributes-tag'
    echo '  ATTR charset attributes-charset utf-8'
    echo '  ATTR naturalLanguage attributes-natural-language en'
    echo '  ATTR uri printer-uri $uri'
    echo '  ATTR name requesting-user-name tester'
    echo "  ATTR mimeMediaType document-format $format"
    echo '  GROUP job-attributes-tag'
    for a in "$@"; do echo "  ATTR $a"; done
    echo "  FILE $file"
    echo "  STATUS $status"
    echo '  DISPLAY job-id }'
  } >"$t"
}

# pa_submit PRINTER FILE FORMAT [ATTR-LINE ...]: prints the job id.
pa_submit() {
  local printer=$1 file=$2 format=$3
  shift 3
  local t="$tree/submit.$RANDOM.test"
  pa_print_job_test "$t" "$file" "$format" successful-ok "$@"
  ipptool -t "$(printer_uri "$printer")" "$t" >"$t.out" 2>&1 || { cat "$t.out" >&2; return 1; }
  sed -n 's/^ *job-id (integer) = //p' "$t.out" | head -n 1
}

# ipptool reads its tests from files (not pipes) and does not expand
# variables in DISPLAY: one query file per operation and attribute.
pa_query_file() {
  local op=$1 attr=$2 f="$tree/query-$1-$2.test"
  if [ ! -f "$f" ]; then
    {
      echo "{ OPERATION $op"
      echo '  GROUP operation-attributes-tag'
      echo '  ATTR charset attributes-charset utf-8'
      echo '  ATTR naturalLanguage attributes-natural-language en'
      echo '  ATTR uri printer-uri $uri'
      [ "$op" = Get-Job-Attributes ] && echo '  ATTR integer job-id $job'
      echo '  ATTR keyword requested-attributes all'
      echo "  DISPLAY $attr }"
    } >"$f"
  fi
  echo "$f"
}

# pa_job_attr PRINTER JOB-ID ATTR: the attribute's value as ipptool shows it.
pa_job_attr() {
  ipptool -t -d job="$2" "$(printer_uri "$1")" "$(pa_query_file Get-Job-Attributes "$3")" 2>/dev/null |
    sed -n "s/^ *$3 ([^)]*) = //p" | head -n 1
}

# pa_printer_attr PRINTER ATTR
pa_printer_attr() {
  ipptool -t "$(printer_uri "$1")" "$(pa_query_file Get-Printer-Attributes "$2")" 2>/dev/null |
    sed -n "s/^ *$2 ([^)]*) = //p" | head -n 1
}

# pa_cancel_job PRINTER JOB-ID: sends Cancel-Job as a client does; the
# reply goes to $tree/cancel.out. Fails (status 1) when it is refused.
pa_cancel_job() {
  cat >"$tree/cancel.test" <<'T'
{ OPERATION Cancel-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR name requesting-user-name tester
  STATUS successful-ok }
T
  ipptool -t -d job="$2" "$(printer_uri "$1")" "$tree/cancel.test" >"$tree/cancel.out" 2>&1
}

# pa_wait_job PRINTER JOB-ID [SECONDS]: waits until the job has ended and
# prints its state (canceled, aborted, completed), or "timeout".
pa_wait_job() {
  local s state
  for s in $(seq $((${3:-60} * 5))); do
    state=$(pa_job_attr "$1" "$2" job-state)
    case "$state" in canceled|aborted|completed) echo "$state"; return 0 ;; esac
    sleep 0.2
  done
  echo timeout
}

# The media-col of a size with zero margins, as phones and CUPS driverless
# queues send it: pa_media_col WIDTH LENGTH (hundredths of a millimetre), for
# a pa_submit ATTR line.
pa_media_col() {
  echo "collection media-col { MEMBER collection media-size { MEMBER integer x-dimension $1 MEMBER integer y-dimension $2 } MEMBER integer media-left-margin 0 MEMBER integer media-right-margin 0 MEMBER integer media-top-margin 0 MEMBER integer media-bottom-margin 0 }"
}

pa_finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
