# Shared helpers of the package tests in this folder (sourced). They run
# against the installed packages, from the top of the source tree, as
# autopkgtest runs them (or `scripts/package --test`, which runs them the
# same way where autopkgtest is not at hand).
set -uo pipefail
umask 022
export LC_ALL=C

SKIP=77
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
note() { echo "-- $*"; }

# A scratch folder that lp can reach (cupsd's filters and backends run as
# lp): in /tmp, as AUTOPKGTEST_TMP may lie under a folder only root enters.
scratch=$(mktemp -d /tmp/v93m-test.XXXXXX)
chmod 755 "$scratch"

installed_ok() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }
# The installed version of a package ("" when it is not installed).
installed_version() { installed_ok "$1" && dpkg-query -W -f='${Version}' "$1"; }

# check_man SECTION NAME: the page is found, names itself, and formats
# without a warning (man exits 0 on warnings: its error output counts).
check_man() {
  local sec=$1 name=$2 text warnings
  text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -P cat "$sec" "$name" 2>"$scratch/man.err" | col -b)
  if echo "$text" | grep -q "^NAME" && echo "$text" | grep -q "$name"; then
    pass "man $sec $name"
  else
    fail "man $sec $name: $(head -n 3 "$scratch/man.err")"
  fi
  warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$(man -w "$sec" "$name" 2>/dev/null)" 2>&1 >/dev/null)
  [ -z "$warnings" ] && pass "man $sec $name formats without warnings" || fail "man $sec $name warnings: $warnings"
}

# check_mode PATH "OWNER MODE"
check_mode() {
  local mode
  mode=$(stat -c '%U %a' "$1" 2>/dev/null)
  [ "$mode" = "$2" ] && pass "$1 is $2" || fail "$1 is '$mode', not $2"
}

# --- The printer application's service -----------------------------------
# Where systemd runs the machine the service is (re)started with systemctl;
# elsewhere (a container) the unit's own command lines are run as systemd
# would run them: the state and runtime directories made for the service's
# user, ExecStartPre ("+": as root), ExecStart and ExecStartPost as that
# user with the unit's supplementary groups and umask, with the settings
# file's variables in the environment.
app=/usr/bin/v93m-printer-app
unit=/lib/systemd/system/v93m-printer-app.service
settings=/etc/default/v93m-printer-app
state=/var/lib/v93m-printer-app
sock=/run/v93m-printer-app.sock
service_user=v93m-printer-app
service_pid=""
service_port=""
service_post_rc=""
settings_saved=""

port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
with_systemd() { [ -d /run/systemd/system ]; }

# as_service_user: a command that runs the rest of its line as the unit's
# User=, Group= and SupplementaryGroups=, with its home, as systemd does.
as_service_user() {
  local user group groups
  user=$(sed -n 's/^User=//p' "$unit")
  group=$(sed -n 's/^Group=//p' "$unit")
  groups=$(sed -n 's/^SupplementaryGroups=//p' "$unit" | tr ' ' ',')
  [ -n "$user" ] || return 0
  echo "env HOME=$(getent passwd "$user" | cut -d: -f6) setpriv --reuid=$user --regid=${group:-$user} ${groups:+--groups=$groups}"
}

# sandbox_prefix: a command that runs the rest of its line with the file
# system as the unit's sandbox leaves it: the system read-only
# (ProtectSystem=strict), but for ReadWritePaths and the StateDirectory; a
# /tmp of its own (PrivateTmp); no home directories (ProtectHome). Empty
# where mount namespaces are not allowed (then the program runs as is).
sandbox_prefix() {
  unshare -m true 2>/dev/null || { note "no mount namespace here: the service runs without its file system sandbox" >&2; return; }
  local script="set -e" p
  for p in $(sed -n 's/^ReadWritePaths=//p' "$unit") $(sed -n 's/^StateDirectory=\(.*\)/\/var\/lib\/\1/p' "$unit"); do
    case "$p" in -*) p=${p#-}; [ -e "$p" ] || continue ;; esac
    script="$script; mount --bind $p $p"
  done
  if grep -qx 'ProtectSystem=strict' "$unit"; then
    for p in /usr /etc /var /boot /opt /srv; do
      [ -d "$p" ] && [ ! -L "$p" ] && script="$script; mount --rbind $p $p; mount -o remount,bind,ro $p"
    done
  fi
  grep -qx 'PrivateTmp=yes' "$unit" && script="$script; mount -t tmpfs tmpfs /tmp; mount -t tmpfs tmpfs /var/tmp"
  grep -qx 'ProtectHome=yes' "$unit" && script="$script; mount -t tmpfs -o ro tmpfs /root; mount -t tmpfs -o ro tmpfs /home"
  echo "unshare -m --propagation private sh -c '$script; exec \"\$@\"' sandbox"
}

# service_start: turns the emulated printer on in the settings file (put
# back by service_stop), under $state/emulator, and starts the service;
# returns 0 once it answers on its port and its local socket.
service_start() {
  if [ -z "$settings_saved" ]; then
    settings_saved=$scratch/settings.saved
    cp -p "$settings" "$settings_saved"
  fi
  service_port=8093
  local options=""
  if ! with_systemd && port_busy 8093; then
    # Another server holds the default port: the settings file moves this one.
    service_port=$((20000 + RANDOM % 20000))
    options="-o server-port=$service_port"
  fi
  cp -p "$settings_saved" "$settings"
  {
    echo "SERVER_OPTIONS=\"$options\""
    echo "V93M_EMULATOR=1"
    echo "V93M_EMULATOR_ROOT=$state/emulator"
  } >>"$settings"
  # The state directory (as systemd makes it for StateDirectory=, owned by
  # the service's user) with the emulator's root in it, before the program
  # reads V93M_EMULATOR_ROOT.
  install -d -m 0700 -o "$service_user" -g "$service_user" "$state" "$state/emulator"
  if with_systemd; then
    systemctl restart v93m-printer-app.service
  else
    local pre start post user_prefix
    user_prefix=$(as_service_user)
    install -d -m 0755 -o "$service_user" -g "$service_user" /run/v93m-printer-app
    pre=$(sed -n 's/^ExecStartPre=//p' "$unit" | head -n 1)
    pre=${pre#+}
    start=$(sed -n 's/^ExecStart=//p' "$unit" | head -n 1)
    post=$(sed -n 's/^ExecStartPost=//p' "$unit" | head -n 1)
    # systemd's escapes: "-" before the program ignores its failure, "$$" is "$".
    post=${post#-}
    post=${post//\$\$/\$}
    (set -a; . "$settings"; set +a; set -f; eval "$pre")
    (set -a; . "$settings"; set +a; set -f; umask 077; eval "exec $(sandbox_prefix) $user_prefix $start") >>"$scratch/app.log" 2>&1 &
    service_pid=$!
    (set -a; . "$settings"; set +a; set -f; eval "$user_prefix $post") >"$scratch/autoadd.out" 2>&1
    service_post_rc=$?
  fi
  for _ in $(seq 100); do
    port_busy "$service_port" && [ -S "$sock" ] && return 0
    sleep 0.1
  done
  return 1
}

service_stop() {
  if with_systemd; then
    systemctl stop v93m-printer-app.service
  elif [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid"
    for _ in $(seq 50); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$service_pid" 2>/dev/null && kill -KILL "$service_pid"
    wait "$service_pid" 2>/dev/null
    # systemd removes the RuntimeDirectory= when the service stops.
    rm -rf /run/v93m-printer-app
  fi
  service_pid=""
  if [ -n "$settings_saved" ]; then
    cp -p "$settings_saved" "$settings"
    settings_saved=""
  fi
}

# The service's log lines when something failed.
service_log() {
  echo "---- application log ----"
  if with_systemd; then journalctl -u v93m-printer-app.service -n 40 --no-pager; else tail -n 40 "$scratch/app.log" 2>/dev/null; fi
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
