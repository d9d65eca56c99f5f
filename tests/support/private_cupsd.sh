# A private cupsd for the shell tests that need a real scheduler: its own
# configuration, state, spool, logs and socket, never /etc/cups. Sourced.
#
#   start_private_cupsd TREE SOCKET SERVERBIN DATADIR
# writes TREE/cups-files.conf and TREE/cupsd.conf, starts cupsd in the
# foreground as a background job (its output in TREE/log/cupsd.out), sets
# cupsd_pid, and returns 0 once it answers on SOCKET, 1 if it exited or did
# not answer within about 10 s. TREE must hold etc/ppd, cache, run,
# spool/tmp and log.
#
#   stop_private_cupsd
# stops it (TERM, then KILL after 5 s) and clears cupsd_pid.

start_private_cupsd() {
  local tree=$1 sock=$2 serverbin=$3 datadir=$4 _
  cat >"$tree/cups-files.conf" <<CONF
ServerRoot $tree/etc
ServerBin $serverbin
DataDir $datadir
CacheDir $tree/cache
StateDir $tree/run
RequestRoot $tree/spool
TempDir $tree/spool/tmp
AccessLog $tree/log/access_log
ErrorLog $tree/log/error_log
PageLog $tree/log/page_log
Printcap $tree/run/printcap
User lp
Group lp
SystemGroup root
FileDevice No
CONF
  cat >"$tree/cupsd.conf" <<CONF
Listen $sock
LogLevel debug
MaxLogSize 0
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cupsd -f -c "$tree/cupsd.conf" -s "$tree/cups-files.conf" >"$tree/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  for _ in $(seq 100); do
    lpstat -h "$sock" -r 2>/dev/null | grep -q "is running" && return 0
    kill -0 "$cupsd_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

stop_private_cupsd() {
  local _
  if [ -n "${cupsd_pid:-}" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
    kill -TERM "$cupsd_pid"
    for _ in $(seq 50); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$cupsd_pid" 2>/dev/null && kill -KILL "$cupsd_pid"
    wait "$cupsd_pid" 2>/dev/null
  fi
  cupsd_pid=""
}
