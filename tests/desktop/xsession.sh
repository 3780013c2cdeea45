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
  openbox >/dev/null 2>&1 &
  pids+=($!)
  # A window manager that has started says so on the root window.
  # On a machine busy with a flood test this can take a while; a query can even stall
  # while the window manager holds the server, so each is bounded too.
  wm_runs() { timeout 2 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  for _ in $(seq 1 300); do
    wm_runs && break
    sleep 0.1
  done
  wm_runs || { echo "xsession.sh: openbox did not start within 30 s" >&2; exit 1; }
fi
unset QT_QPA_PLATFORM
"$@"
