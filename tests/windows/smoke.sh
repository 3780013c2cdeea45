#!/usr/bin/env bash
# Beside a LAN of two hosts (tests/lan/lan.sh): the unpacked Windows build QUORVEL_EXE
# under Wine on host 1, with a fresh Wine prefix of its own; host 2 is a raw peer.
#   smoke.sh QUORVEL_EXE       (needs $TOOLS, the Linux build's tests/ folder)
set -euo pipefail
exe=$1
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset WINEPATH # the zip must carry every library it needs

fail() { echo "smoke: $*" >&2; exit 1; }
# Waits up to $1 seconds for a file to hold a line matching $3.
wait_for_line() {
  local seconds=$1 file=$2 pattern=$3
  for _ in $(seq 1 $((seconds * 10))); do grep -qE "$pattern" "$file" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

"$LAN" exec 1 wineboot -i >/dev/null 2>&1 || true
"$LAN" exec 2 "$TOOLS/udptool" listen 34567 >"$work/peer" 2>/dev/null &
pids+=($!)
wait_for_line 10 "$work/peer" '^listening$' || fail "the peer did not start"

# The window, on an X server of host 1's own.
"$LAN" exec 1 "$(dirname "$0")/../desktop/xsession.sh" 1024x768 none wine "$exe" >"$work/window.out" 2>&1 &
pids+=($!)
for attempt in $(seq 1 30); do
  "$LAN" exec 2 "$TOOLS/udptool" send 10.77.0.11 34567 "10.77.0.12:ipplz try $attempt"
  wait_for_line 1 "$work/peer" '^10\.77\.0\.11 10\.77\.0\.11:myip$' && break
done
wait_for_line 1 "$work/peer" '^10\.77\.0\.11 10\.77\.0\.11:myip$' || fail "the window never answered host 2"
echo "smoke: the window answered host 2"
kill "${pids[-1]}" 2>/dev/null || true
WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
sleep 1

# Without a window: what host 2 sends shows on standard output.
"$LAN" exec 1 wine "$exe" --headless >"$work/headless.out" 2>&1 &
pids+=($!)
wait_for_line 30 "$work/headless.out" '^Active on host: 0\.0\.0\.0:34567' || fail "headless, it did not start: $(cat "$work/headless.out")"
"$LAN" exec 2 "$TOOLS/udptool" send 10.77.0.11 34567 "logged by the zip"
wait_for_line 5 "$work/headless.out" '\] Received: logged by the zip' || fail "headless, it did not log host 2's datagram"
echo "smoke: headless, it logged host 2's datagram"
