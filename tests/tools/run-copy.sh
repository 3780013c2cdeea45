#!/bin/sh
# Starts a copy of the program: every test starts its copies through this. Under
# scripts/slow-copies (QUORVEL_COPY_CGROUP set) the copy gets a cgroup of its own there,
# held to QUORVEL_COPY_CPU_PERCENT of one core, before it runs. Under scripts/late-copies
# (QUORVEL_COPY_START_DELAY set, in seconds) it waits that long first, as a copy does
# that a busy or instrumented machine is slow to start: the process id a test learns is
# already the copy's, but nothing is bound or written yet.
#   run-copy.sh PROGRAM [ARGUMENT...]
set -e
# A copy announces itself through the system bus it is given: never the machine's.
case "${DBUS_SYSTEM_BUS_ADDRESS:-}" in
  '' | unix:path=/run/dbus/system_bus_socket | unix:path=/var/run/dbus/system_bus_socket)
    echo "run-copy.sh: DBUS_SYSTEM_BUS_ADDRESS must name the test's own bus, not the machine's (it is '${DBUS_SYSTEM_BUS_ADDRESS:-}')" >&2
    exit 1 ;;
esac
if [ -n "${QUORVEL_COPY_CGROUP:-}" ]; then
  group=$(mktemp -d "$QUORVEL_COPY_CGROUP/copy.XXXXXX")
  quota=$((${QUORVEL_COPY_CPU_PERCENT:-25} * 1000))
  if [ -e "$group/cpu.cfs_quota_us" ]; then
    echo 100000 >"$group/cpu.cfs_period_us"
    echo "$quota" >"$group/cpu.cfs_quota_us"
  else
    echo "$quota 100000" >"$group/cpu.max"
  fi
  echo $$ >"$group/cgroup.procs"
fi
if [ -n "${QUORVEL_COPY_START_DELAY:-}" ]; then
  sleep "$QUORVEL_COPY_START_DELAY"
fi
exec "$@"
