#!/usr/bin/env bash
# Runs COMMAND in an X session of its own: Xvfb with one screen of SIZE (e.g. 1280x1024),
# and openbox as its window manager unless WM is "none". Everything ends with COMMAND.
#   xsession.sh SIZE WM COMMAND...
set -euo pipefail
size=$1 wm=$2
shift 2
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-x.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$dir"' EXIT

# X servers keep their lock files in /tmp and tell a stale lock by its process id, which
# means nothing across the LANs' process namespaces: side by side, two servers took the
# same display, one pulled the other's socket away, and both compiled their keymaps into
# the same file of /var/lib/xkb. Each server gets those two folders to itself; clients
# reach it by its abstract socket, which is the network namespace's own.
unshare --mount sh -c 'mount -t tmpfs quorvel-x /tmp && mount -t tmpfs quorvel-xkb /var/lib/xkb && exec "$@"' - \
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
pids+=($!)
# The number is told as the server starts listening; a client may still be turned away
# for a moment (openbox once was, on a loaded machine), so it is up once a query is
# answered.
answers() { [ -s "$dir/display" ] && DISPLAY=:$(cat "$dir/display") timeout 5 xprop -root >/dev/null 2>&1; }
waited=$SECONDS
until answers; do
  if [ $((SECONDS - waited)) -ge 30 ] || ! kill -0 "${pids[0]}" 2>/dev/null; then
    echo "xsession.sh: Xvfb did not start (load: $(cut -d' ' -f1-3 /proc/loadavg)):" >&2
    sed 's/^/  Xvfb: /' "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.02
done
export DISPLAY=:$(cat "$dir/display")

if [ "$wm" != none ]; then
  openbox >"$dir/openbox.log" 2>&1 &
  pids+=($!)
  # A window manager that has started says so on the root window. On a machine loaded
  # by other builds this can take a while, and a query can stall while the window
  # manager holds the server; so each query is bounded, and so is the wait, by the clock.
  probe() { timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>&1; }
  waited=$SECONDS
  until seen=$(probe) && [[ $seen == *"window id"* ]]; do
    if [ $((SECONDS - waited)) -ge 90 ]; then
      {
        echo "xsession.sh: openbox did not start within 90 s (load: $(cut -d' ' -f1-3 /proc/loadavg))"
        if kill -0 "${pids[1]}" 2>/dev/null; then echo "  openbox is running"; else echo "  openbox has exited"; fi
        echo "  the last query of the root window said: ${seen:-nothing (timed out)}"
        sed 's/^/  openbox: /' "$dir/openbox.log"
      } >&2
      exit 1
    fi
    kill -0 "${pids[1]}" 2>/dev/null || { echo "xsession.sh: openbox exited at start:" >&2; cat "$dir/openbox.log" >&2; exit 1; }
    sleep 0.1
  done
fi
unset QT_QPA_PLATFORM
"$@"
