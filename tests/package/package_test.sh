#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, runs the service on its
# installed default configuration, asks it for its endpoints with node-opcua,
# reloads it, stops it and removes the package again. Needs root and
# OPC_PACKAGE_TEST=1; leaves the machine as it found it (the system user stays,
# as Debian packages do).
#
# Where systemd is not PID 1 (containers, most CI machines) the service is run
# as its unit describes: the unit's ExecStart as the unit's User, in its
# WorkingDirectory, reloaded by SIGHUP and stopped by SIGTERM.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
skip=77
# It changes the machine (a system package, a system user, port 4840): only
# when asked, as scripts/test does.
if [ "${OPC_PACKAGE_TEST:-0}" != 1 ]; then
  echo "package test: skipped, set OPC_PACKAGE_TEST=1 to install the package on this machine"
  exit $skip
fi
if [ "$(id -u)" != 0 ]; then
  echo "package test: skipped, installing a package needs root"
  exit $skip
fi
if dpkg-query -W -f='${Status}' opc-ua-server 2>/dev/null | grep -q "install ok installed"; then
  echo "package test: skipped, opc-ua-server is installed on this machine already"
  exit $skip
fi

unit=/usr/lib/systemd/system/zel-host.service
config=/etc/zel-host/zel-host.json
log=$(mktemp)
pid=""
installed=0
fail() { echo "package test: FAILED: $*"; echo "--- service log"; cat "$log"; exit 1; }
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq opc-ua-server >/dev/null 2>&1 || true
  fi
  rm -f "$log"
}
trap cleanup EXIT

"$root/scripts/package"
deb=$(ls "$root"/dist/opc-ua-server_*.deb)
echo "package test: $(basename "$deb")"
dpkg-deb -f "$deb" Depends

port=$(sed -n 's/.*"port": *"\([0-9]*\)".*/\1/p' "$root/packaging/zel-host.json" | head -n 1)
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  fail "port $port of the default configuration is in use on this machine"
fi

export DEBIAN_FRONTEND=noninteractive
installed=1
apt-get install -y -qq --no-install-recommends "$deb" >/dev/null || fail "apt-get install"
[ -f "$unit" ] && [ -f "$config" ] && [ -x /usr/lib/zel-host/zel-host ] && [ -f /usr/lib/zel-host/libopc_ua_server.so ] ||
  fail "installed files missing"
getent passwd zel-host >/dev/null || fail "no zel-host user"
[ -d /usr/share/doc/opc-ua-server ] || fail "no documentation folder"

unit_value() { sed -n "s/^$1=//p" "$unit" | head -n 1; }
user=$(unit_value User)
workdir=$(unit_value WorkingDirectory)
exec_start=$(unit_value ExecStart)
[ "$user" = zel-host ] || fail "unit runs as \"$user\""
[ "$(stat -c %U "$workdir")" = zel-host ] || fail "$workdir is not the service user's"

systemd_runs=0
[ -d /run/systemd/system ] && systemd_runs=1

serving() { (cd "$root/tests/e2e" && timeout 60 node get_endpoints.js "opc.tcp://127.0.0.1:$port"); }
wait_for_log() {
  for _ in $(seq 1 100); do grep -q "$1" "$log" && return 0; sleep 0.2; done
  fail "no log line \"$1\""
}
wait_for_port() {
  for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0; sleep 0.2; done
  fail "nothing listens on port $port"
}

if [ "$systemd_runs" = 1 ]; then
  echo "package test: systemd runs; the unit is started by systemctl"
  systemctl restart zel-host.service
  wait_for_port
  serving || fail "GetEndpoints"
  systemctl reload zel-host.service
  sleep 1
  journalctl -u zel-host.service --no-pager >"$log"
  wait_for_log "configuration reloaded"
  systemctl stop zel-host.service
  systemctl is-active --quiet zel-host.service && fail "still active after stop"
  [ "$(systemctl show -p ExecMainStatus --value zel-host.service)" = 0 ] || fail "stopped with a failure status"
else
  echo "package test: systemd is not PID 1 here; running the unit's ExecStart as $user in $workdir"
  # shellcheck disable=SC2086  # ExecStart is a command line with arguments
  (cd "$workdir" && exec setpriv --reuid="$user" --regid="$user" --init-groups $exec_start) >"$log" 2>&1 &
  pid=$!
  wait_for_log "serving 1 device"
  wait_for_port
  [ "$(stat -c %U "/proc/$pid")" = "$user" ] || fail "zel-host does not run as $user"
  serving || fail "GetEndpoints"
  kill -HUP "$pid"
  wait_for_log "configuration reloaded"
  serving || fail "GetEndpoints after the reload"
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 0 ] || fail "zel-host ended with status $status after SIGTERM"
  grep -q "stopped" "$log" || fail "no \"stopped\" line"
fi
if grep -q $'\e\[' "$log"; then fail "colour codes in the log"; fi
bad=$(grep -cvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z (debug|info|warning|error) ' "$log" || true)
[ "$bad" = 0 ] || fail "$bad line(s) not in the host log format"

apt-get remove -y -qq opc-ua-server >/dev/null || fail "apt-get remove"
[ ! -e /usr/lib/zel-host/zel-host ] || fail "zel-host left behind by apt-get remove"
[ ! -e "$unit" ] || fail "unit left behind by apt-get remove"
echo "package test: installed, served, reloaded, stopped and removed"
