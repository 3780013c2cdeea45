#!/usr/bin/env bash
# A LAN of network-namespace hosts on one bridge, for tests that cross a network.
#
#   lan.sh N COMMAND...        build hosts 1..N, run COMMAND beside them, tear down
# and from inside COMMAND:
#   lan.sh exec I COMMAND...   run COMMAND on host I
#   lan.sh unplug I [S]        remove host I's interface on segment S (default 0)
#   lan.sh plug I              give host I its eth0 back, with the default route
#   lan.sh join I S            put host I on segment S too, as ethS at 10.(77+S).0.(10+I)/24
#   lan.sh tun I TUNHOLD       give host I a tun0 with a carrier, as a running VPN's has,
#                              held open by the TUNHOLD tool (tests/tools/tunhold.c), at
#                              10.99.0.(10+I) (its peer 10.99.0.1); routes stay
#   lan.sh route I DEV         send host I's default route into DEV
#   lan.sh router R S          make host R a router between segment 0 and segment S: it
#                              joins S and forwards, and the other hosts on segment 0
#                              route S's subnet through it
#   lan.sh behind I S R        move host I from segment 0 onto segment S, its default
#                              route through router R
#   lan.sh responder I [reflect]  start a system bus and an mDNS responder (avahi-daemon)
#                              of host I's own, reflecting between its segments with
#                              "reflect"; waits until it runs. "lan.sh responder-stop I"
#                              stops the responder (the bus stays)
#
# Every program run on a host finds the system bus at DBUS_SYSTEM_BUS_ADDRESS, which
# names the host's own bus ($LAN_DIR/hostI.bus, there only with a responder): never the
# machine's, whose responder would announce on the machine's real network.
#
# Segment S is one bridge, lanS, for 10.(77+S).0.0/24. Host I starts on segment 0 with
# eth0 at 10.77.0.(10+I)/24 and the default route through it, host name hostI, and its
# own /etc/hosts, /etc/resolv.conf, /etc/nsswitch.conf, /etc/passwd and /etc/subuid
# where the machine has one (the machine's, for a test to add an account or a range to), writable from inside the host. N may be 0: COMMAND then runs alone with loopback only.
# Everything lives in namespaces made here, under a PID namespace whose end ends every
# host: nothing is left in the machine's own namespaces on any exit path.
# Exits 77 (skipped) with a reason when namespaces cannot be made.
set -euo pipefail
self=$(readlink -f "$0")

if [ "${1:-}" = exec ]; then
  host=$2
  shift 2
  exec env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$LAN_DIR/host$host.bus" \
    nsenter --target "$(cat "$LAN_DIR/host$host.pid")" --net --uts --mount --wd="$PWD" -- "$@"
fi

# Waits for a condition, up to 60 s by the clock (a loaded machine starts a daemon
# slowly); fails with what did not happen, and with the tail of LOG if one is named.
#   wait_for WHAT [--log LOG] COMMAND...
wait_for() {
  local what=$1 log= started=$SECONDS
  shift
  if [ "$1" = --log ]; then log=$2; shift 2; fi
  until "$@"; do
    if [ $((SECONDS - started)) -ge 60 ]; then
      echo "lan.sh: gave up after 60 s waiting for $what (load: $(cut -d' ' -f1-3 /proc/loadavg))" >&2
      [ -z "$log" ] || tail -n 20 "$log" | sed 's/^/  /' >&2
      exit 1
    fi
    sleep 0.01
  done
}

# The bridge side of host $1's interface on segment $2.
bridge_end() { if [ "$2" -eq 0 ]; then echo "veth$1"; else echo "veth$1.$2"; fi; }

# Wires host $1 (namespaces held by process $2) to segment $3, its bridge made on demand.
plug() {
  local i=$1 pid=$2 segment=${3:-0} end
  end=$(bridge_end "$i" "$segment")
  ip link show "lan$segment" >/dev/null 2>&1 || { ip link add "lan$segment" type bridge && ip link set "lan$segment" up; }
  # A fixed MAC address, so that neighbours' caches stay right across unplug and plug.
  ip link add "$end" type veth peer name "eth$segment" \
    address "$(printf '02:%02x:00:00:%02x:%02x' $((77 + segment)) $((i / 256)) $((i % 256)))" netns "$pid"
  ip link set "$end" master "lan$segment" up
  nsenter --target "$pid" --net -- sh -ec "
    ip addr add 10.$((77 + segment)).0.$((10 + i))/24 dev eth$segment
    ip link set eth$segment up
  "
}

host_pid() { cat "$LAN_DIR/host$1.pid"; }
in_host() { local i=$1; shift; nsenter --target "$(host_pid "$i")" --net -- "$@"; }

case "${1:-}" in
  plug) plug "$2" "$(host_pid "$2")" 0; in_host "$2" ip route replace default dev eth0; exit ;;
  unplug) ip link del "$(bridge_end "$2" "${3:-0}")"; exit ;;
  join) plug "$2" "$(host_pid "$2")" "$3"; exit ;;
  route) in_host "$2" ip route replace default dev "$3"; exit ;;
  router)
    plug "$2" "$(host_pid "$2")" "$3"
    in_host "$2" sysctl -qw net.ipv4.ip_forward=1
    for i in $(seq 1 "$LAN_HOSTS"); do
      [ "$i" -eq "$2" ] || in_host "$i" ip route replace "10.$((77 + $3)).0.0/24" via "10.77.0.$((10 + $2))" 2>/dev/null || true
    done
    exit ;;
  behind)
    ip link del "$(bridge_end "$2" 0)"
    plug "$2" "$(host_pid "$2")" "$3"
    in_host "$2" ip route replace default via "10.$((77 + $3)).0.$((10 + $4))"
    exit ;;
  responder)
    bus="$LAN_DIR/host$2.bus"
    conf="$LAN_DIR/host$2.avahi.conf"
    printf '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
</busconfig>\n' "$bus" >"$LAN_DIR/host$2.bus.conf"
    printf '[server]\nuse-ipv4=yes\nuse-ipv6=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\nobjects-per-client-max=10000\nentries-per-entry-group-max=10000\ncache-entries-max=65536\n[publish]\npublish-hinfo=no\npublish-workstation=no\n[reflector]\nenable-reflector=%s\n' \
      "$([ "${3:-}" = reflect ] && echo yes || echo no)" >"$conf"
    if [ ! -S "$bus" ]; then
      # The bus and the responder's run directory are the host's own: a tmpfs on /run.
      "$self" exec "$2" sh -c 'mount -t tmpfs tmpfs /run && exec dbus-daemon --nofork --nopidfile --config-file="$1"' \
        sh "$LAN_DIR/host$2.bus.conf" >"$LAN_DIR/host$2.bus.log" 2>&1 &
      echo $! >"$LAN_DIR/host$2.bus.pid"
      wait_for "host $2's system bus" --log "$LAN_DIR/host$2.bus.log" test -S "$bus"
    fi
    "$self" exec "$2" avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$conf" >"$LAN_DIR/host$2.avahi.log" 2>&1 &
    echo $! >"$LAN_DIR/host$2.avahi.pid"
    wait_for "host $2's responder" --log "$LAN_DIR/host$2.avahi.log" grep -qs 'Server startup complete' "$LAN_DIR/host$2.avahi.log"
    exit ;;
  responder-stop)
    kill "$(cat "$LAN_DIR/host$2.avahi.pid")"
    while kill -0 "$(cat "$LAN_DIR/host$2.avahi.pid")" 2>/dev/null; do sleep 0.01; done
    exit ;;
  tun)
    # The holder lives as long as the LAN; its first line says the interface exists.
    "$self" exec "$2" "$3" tun0 >"$LAN_DIR/tun$2.out" 2>&1 &
    wait_for "host $2's tun0" --log "$LAN_DIR/tun$2.out" grep -qs ready "$LAN_DIR/tun$2.out"
    in_host "$2" sh -ec "ip addr add 10.99.0.$((10 + $2)) peer 10.99.0.1 dev tun0; ip link set tun0 up"
    exit ;;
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

{
  echo "127.0.0.1 localhost"
  for i in $(seq 1 "$hosts"); do echo "10.77.0.$((10 + i)) host$i"; done
} >"$LAN_DIR/hosts.all"

for i in $(seq 1 "$hosts"); do
  unshare --net --uts --mount -- sleep infinity &
  pid=$!
  echo "$pid" >"$LAN_DIR/host$i.pid"
  # unshare execs sleep once its namespaces exist; wait for that before using them.
  in_own_namespace() { [ "$(readlink "/proc/$pid/ns/net")" != "$(readlink /proc/self/ns/net)" ]; }
  runs_sleep() { [ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$(command -v sleep)")" ]; }
  wait_for "host $i's namespaces" in_own_namespace
  wait_for "host $i's holder to start" runs_sleep

  cp "$LAN_DIR/hosts.all" "$LAN_DIR/host$i.hosts"
  # A resolver that refuses at once, so unknown names fail fast.
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$LAN_DIR/host$i.resolv"
  printf "hosts: files dns\npasswd: files\ngroup: files\n" >"$LAN_DIR/host$i.nsswitch"
  cp /etc/passwd "$LAN_DIR/host$i.passwd"
  [ ! -e /etc/subuid ] || cp /etc/subuid "$LAN_DIR/host$i.subuid"

  plug "$i" "$pid" 0
  in_host "$i" ip route add default dev eth0
  nsenter --target "$pid" --net --uts --mount -- sh -ec "
    ip link set lo up
    hostname host$i
    mount --bind '$LAN_DIR/host$i.hosts' /etc/hosts
    mount --bind '$LAN_DIR/host$i.resolv' /etc/resolv.conf
    mount --bind '$LAN_DIR/host$i.nsswitch' /etc/nsswitch.conf
    mount --bind '$LAN_DIR/host$i.passwd' /etc/passwd
    [ ! -e /etc/subuid ] || mount --bind '$LAN_DIR/host$i.subuid' /etc/subuid
  "
done

"$@"
