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

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 500); do [ -s "$dir/display" ] && break; sleep 0.02; done
[ -s "$dir/display" ] || { echo "xsession.sh: Xvfb did not start within 10 s" >&2; exit 1; }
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
