#!/usr/bin/env bash
# Beside a LAN of three hosts (tests/lan/lan.sh): the unpacked Windows build QUORVEL_EXE
# under Wine on host 1, with a fresh Wine prefix of its own; host 2 is a raw peer; host 3
# runs the Linux window (offscreen, driven by the lan_host tool), so that a Windows copy
# and a Linux copy meet on one LAN.
#   smoke.sh QUORVEL_EXE       (needs $TOOLS, the Linux build's tests/ folder, and $PIPEHOLDER)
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
# Ended, so that the prefix's desktop starts again on the X server below, not on none.
"$LAN" exec 1 wineserver -k 2>/dev/null || true
"$LAN" exec 2 "$TOOLS/udptool" listen 34567 >"$work/peer" 2>/dev/null &
pids+=($!)
wait_for_line 10 "$work/peer" '^listening$' || fail "the peer did not start"

# The window, on an X server of host 1's own, which the rest of the test reaches too.
"$LAN" exec 1 "$(dirname "$0")/../desktop/xsession.sh" 1024x768 none \
  sh -c 'echo "$DISPLAY" >"$1"; exec wine "$2"' - "$work/display" "$exe" >"$work/window.out" 2>&1 &
pids+=($!)
for attempt in $(seq 1 30); do
  "$LAN" exec 2 "$TOOLS/udptool" send 10.77.0.11 34567 "10.77.0.12:ipplz try $attempt"
  wait_for_line 1 "$work/peer" '^10\.77\.0\.11 10\.77\.0\.11:myip$' && break
done
wait_for_line 1 "$work/peer" '^10\.77\.0\.11 10\.77\.0\.11:myip$' || fail "the window never answered host 2"
echo "smoke: the window answered host 2"

# A Linux copy on host 3: a press there is heard and answered by the Windows copy.
mkfifo "$work/linux.in"
"$LAN" exec 3 "$TOOLS/lan_host" -platform offscreen <"$work/linux.in" >"$work/linux.out" 2>/dev/null &
pids+=($!)
exec 7>"$work/linux.in"
wait_for_line 10 "$work/linux.out" '^ready$' || fail "the Linux copy did not start"
echo press >&7
ask_log() { echo log >&7; sleep 0.3; }
for _ in $(seq 1 50); do
  ask_log
  grep -q 'Received: 10\.77\.0\.11:myip$' "$work/linux.out" && grep -q 'Received: 10\.77\.0\.13:myip$' "$work/linux.out" && break
done
grep -q 'Received: 10\.77\.0\.11:myip$' "$work/linux.out" || fail "the Windows copy did not answer the Linux copy's press"
echo "smoke: a press on Linux was answered by Windows; Linux logged both answers"

# From a terminal on Windows, through the window that holds the port (a named pipe):
# the Linux copy is listed.
"$LAN" exec 1 wine "$exe" --discover --wait 1.5 >"$work/discover.out" 2>"$work/discover.err" ||
  fail "--discover through the Windows window exited $?: $(cat "$work/discover.err")"
# Address, interface and time come first; the copy's details follow. Windows ends its
# lines with CR LF.
grep -qP '^10\.77\.0\.13\t[^\t]+\t\d+ ms(\t|\r?$)' "$work/discover.out" ||
  fail "--discover through the Windows window did not list the Linux copy: $(cat "$work/discover.out" "$work/discover.err")"
grep -qP '^10\.77\.0\.11\t.*\tthis machine\r?$' "$work/discover.out" ||
  fail "--discover through the Windows window did not list itself: $(cat "$work/discover.out")"
echo "smoke: --discover through the Windows window listed the Linux copy"

# A press on Windows, by its keyboard: Tab from the log to Broadcast, then Enter.
x() { "$LAN" exec 1 env DISPLAY="$(cat "$work/display")" "$@"; }
window=""
for _ in $(seq 1 100); do
  window=$(x timeout 5 xdotool search --name '^Quorvel$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window named Quorvel on the X server"
x timeout 10 xdotool windowfocus --sync "$window" key --clearmodifiers Tab Return
for _ in $(seq 1 50); do
  ask_log
  grep -q 'Received: 10\.77\.0\.11:ipplz$' "$work/linux.out" && break
done
grep -q 'Received: 10\.77\.0\.11:ipplz$' "$work/linux.out" || fail "the Linux copy did not hear the Windows copy's press"
# What the Windows copy logged, by its clipboard: back to the log, select all, copy.
for _ in $(seq 1 20); do
  x timeout 10 xdotool windowfocus --sync "$window" key --clearmodifiers shift+Tab ctrl+a ctrl+c
  sleep 0.5
  x timeout 5 xclip -o -selection clipboard >"$work/windows.log" 2>/dev/null || true
  grep -q '10\.77\.0\.13:myip' "$work/windows.log" && grep -q '10\.77\.0\.11:myip' "$work/windows.log" && break
done
grep -q '10\.77\.0\.13:myip' "$work/windows.log" || fail "the Windows copy did not log the Linux copy's answer: $(cat "$work/windows.log")"
grep -q '10\.77\.0\.11:myip' "$work/windows.log" || fail "the Windows copy did not log its own answer"
echo "smoke: a press on Windows was answered by Linux; Windows logged both answers"
exec 7>&-
kill "${pids[@]:1}" 2>/dev/null || true
WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
sleep 1

# Another program of this user holds the copy's channel name (Windows expands the
# user's name in it): the copy says who, and takes the name once it is let go.
mkfifo "$work/holder.in"
"$LAN" exec 1 wine "$PIPEHOLDER" 'quorvel-%USERNAME%' <"$work/holder.in" >"$work/holder.out" 2>&1 &
pids+=($!)
exec 8>"$work/holder.in"
wait_for_line 30 "$work/holder.out" '^held' || fail "the pipe holder did not start: $(cat "$work/holder.out")"

# Without a window: what host 2 sends shows on standard output. (It must not hold the
# holder's input open.)
"$LAN" exec 1 wine "$exe" --headless >"$work/headless.out" 2>&1 8>&- &
pids+=($!)
wait_for_line 30 "$work/headless.out" '^Active on host: 0\.0\.0\.0:34567' || fail "headless, it did not start: $(cat "$work/headless.out")"
wait_for_line 10 "$work/headless.out" '^quorvel: user .+ holds the name quorvel-.+ of this copy.s channel for terminals' ||
  fail "headless, it did not say who holds its channel's name: $(cat "$work/headless.out")"
exec 8>&-
wait_for_line 30 "$work/headless.out" '^quorvel: the name quorvel-.+ is free again' ||
  fail "headless, it did not take its channel's name once it was free: $(cat "$work/headless.out")"
echo "smoke: headless, it said who held its channel's name, and took it once free"
"$LAN" exec 2 "$TOOLS/udptool" send 10.77.0.11 34567 "logged by the zip"
wait_for_line 5 "$work/headless.out" '\] Received: logged by the zip' || fail "headless, it did not log host 2's datagram"
echo "smoke: headless, it logged host 2's datagram"

# A Linux copy without a window on host 3. From a terminal there, through it, the
# Windows copy is listed; and the reverse, through the Windows copy's channel.
"$LAN" exec 3 "$TOOLS/../bin/quorvel" --headless >"$work/linux-headless.out" 2>&1 &
pids+=($!)
wait_for_line 10 "$work/linux-headless.out" '^Active on host' || fail "the Linux headless copy did not start"
status=0
"$LAN" exec 3 "$TOOLS/../bin/quorvel" --discover --json >"$work/discover.json" 2>"$work/discover.err" || status=$?
[ "$status" -eq 0 ] || fail "--discover on Linux exited $status: $(cat "$work/discover.err")"
grep -q '"address": "10.77.0.11"' "$work/discover.json" || fail "--discover on Linux did not list the Windows copy: $(cat "$work/discover.json")"
echo "smoke: --discover on Linux listed the Windows copy"
sleep 1 # the Windows copy answered a look round just now; its channel takes one a second
"$LAN" exec 1 wine "$exe" --discover --json >"$work/discover.json" 2>"$work/discover.err" ||
  fail "--discover through the Windows headless copy exited $?: $(cat "$work/discover.err")"
grep -q '"address": "10.77.0.13"' "$work/discover.json" ||
  fail "--discover through the Windows headless copy did not list the Linux copy: $(cat "$work/discover.json")"
echo "smoke: --discover through the Windows headless copy listed the Linux copy"

# With no copy running on Windows, the command looks round on its own.
kill "${pids[-2]}" 2>/dev/null || true
WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
for _ in $(seq 1 50); do "$LAN" exec 1 ss -uln | grep -q ':34567 ' || break; sleep 0.1; done
"$LAN" exec 1 wine "$exe" --discover --wait 1 >"$work/discover.out" 2>"$work/discover.err" ||
  fail "--discover alone on Windows exited $?: $(cat "$work/discover.err")"
grep -qP '^10\.77\.0\.13\t' "$work/discover.out" ||
  fail "--discover alone on Windows did not list the Linux copy: $(cat "$work/discover.out" "$work/discover.err")"
echo "smoke: --discover alone on Windows listed the Linux copy"
