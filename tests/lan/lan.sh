#!/usr/bin/env bash
# A LAN of network-namespace hosts on one bridge, for tests that cross a network.
#
#   lan.sh N COMMAND...        build hosts 1..N, run COMMAND beside them, tear down
#   lan.sh exec I COMMAND...   (from inside COMMAND) run COMMAND on host I
#   lan.sh unplug I            (from inside COMMAND) remove host I's eth0
#   lan.sh plug I              (from inside COMMAND) give host I its eth0 back
#
# Host I has eth0 at 10.77.0.(10+I)/24 with the default route through it, host name
# hostI, and its own /etc/hosts, /etc/resolv.conf and /etc/nsswitch.conf, writable
# from inside the host. N may be 0: COMMAND then runs alone with loopback only.
# Everything lives in namespaces made here, under a PID namespace whose end ends every
# host: nothing is left in the machine's own namespaces on any exit path.
# Exits 77 (skipped) with a reason when namespaces cannot be made.
set -euo pipefail
self=$(readlink -f "$0")

if [ "${1:-}" = exec ]; then
  host=$2
  shift 2
  exec nsenter --target "$(cat "$LAN_DIR/host$host.pid")" --net --uts --mount --wd="$PWD" -- "$@"
fi

# Wires host $1 (namespaces held by process $2) to the bridge.
plug() {
  local i=$1 pid=$2
  # A fixed MAC address, so that neighbours' caches stay right across unplug and plug.
  ip link add "veth$i" type veth peer name eth0 address "$(printf '02:77:00:00:%02x:%02x' $((i / 256)) $((i % 256)))" netns "$pid"
  ip link set "veth$i" master lan0 up
  nsenter --target "$pid" --net -- sh -ec "
    ip addr add 10.77.0.$((10 + i))/24 dev eth0
    ip link set eth0 up
    ip route add default dev eth0
  "
}

case "${1:-}" in
  plug) plug "$2" "$(cat "$LAN_DIR/host$2.pid")"; exit ;;
  unplug) ip link del "veth$2"; exit ;;
esac

hosts=$1
shift

if [ -z "${LAN_WORLD:-}" ]; then
  if [ -n "${QUORVEL_NO_NAMESPACE:-}" ]; then
    echo "SKIP: $QUORVEL_NO_NAMESPACE" >&2
    exit 77
  fi
  user=()
  [ "$(id -u)" -eq 0 ] || user=(--user --map-root-user)
  world=(unshare "${user[@]}" --net --uts --mount --pid --fork --kill-child --mount-proc)
  if ! reason=$("${world[@]}" true 2>&1); then
    echo "SKIP: cannot create network namespaces for the test LAN: $reason" >&2
    exit 77
  fi
  dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-lan.XXXXXX")
  trap 'rm -rf "$dir"' EXIT
  status=0
  LAN_WORLD=1 LAN_DIR=$dir "${world[@]}" -- "$self" "$hosts" "$@" || status=$?
  exit $status
fi

# Inside the world: build the bridge and the hosts.
export LAN_DIR LAN_HOSTS=$hosts LAN="$self"
ip link set lo up
ip link add lan0 type bridge
ip link set lan0 up

{
  echo "127.0.0.1 localhost"
  for i in $(seq 1 "$hosts"); do echo "10.77.0.$((10 + i)) host$i"; done
} >"$LAN_DIR/hosts.all"

for i in $(seq 1 "$hosts"); do
  unshare --net --uts --mount -- sleep infinity &
  pid=$!
  echo "$pid" >"$LAN_DIR/host$i.pid"
  # unshare execs sleep once its namespaces exist; wait for that before using them.
  until [ "$(readlink "/proc/$pid/ns/net")" != "$(readlink /proc/self/ns/net)" ]; do sleep 0.01; done
  until [ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$(command -v sleep)")" ]; do sleep 0.01; done

  cp "$LAN_DIR/hosts.all" "$LAN_DIR/host$i.hosts"
  # A resolver that refuses at once, so unknown names fail fast.
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$LAN_DIR/host$i.resolv"
  echo "hosts: files dns" >"$LAN_DIR/host$i.nsswitch"

  plug "$i" "$pid"
  nsenter --target "$pid" --net --uts --mount -- sh -ec "
    ip link set lo up
    hostname host$i
    mount --bind '$LAN_DIR/host$i.hosts' /etc/hosts
    mount --bind '$LAN_DIR/host$i.resolv' /etc/resolv.conf
    mount --bind '$LAN_DIR/host$i.nsswitch' /etc/nsswitch.conf
  "
done

"$@"
