#!/usr/bin/env bash
# Beside a LAN of three hosts (tests/lan/lan.sh): the arm64 command ARM64_QUORVEL under
# qemu-user, headless, on host 1; the amd64 command, headless, on host 2; the amd64 window
# (offscreen, driven by the lan_host tool) on host 3. The arm64 copy must hear and answer
# the amd64 window's press, and log every byte and line break exactly as amd64 does: a
# char is unsigned on arm64, and no byte's sign may change a line or a request's meaning.
#   lan.sh ARM64_QUORVEL      (needs $TOOLS, the amd64 build's tests/ folder, and $AMD64_QUORVEL)
set -euo pipefail
arm64=$1
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "arm64: $*" >&2; exit 1; }
# Waits up to $1 seconds (more under slow-copies) for file $2 to hold a line matching $3.
wait_for_line() {
  local tenths=$(($1 * 10 * 100 / ${QUORVEL_COPY_CPU_PERCENT:-100})) file=$2 pattern=$3
  for _ in $(seq 1 "$tenths"); do grep -qaE "$pattern" "$file" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# The window's log as it stands: its "log" reply, after the replies asked for before.
window_log() {
  local ends
  ends=$(grep -c '^end$' "$work/window.out" || true)
  echo log >&7
  for _ in $(seq 1 100); do
    [ "$(grep -c '^end$' "$work/window.out" || true)" -gt "$ends" ] && break
    sleep 0.05
  done
  awk -v skip="$ends" '/^end$/ { ++seen; next } seen == skip && /^log: / { print substr($0, 6) }' "$work/window.out"
}
# Waits for the window's log to hold at least $1 lines matching $2.
wait_for_window() {
  for _ in $(seq 1 100); do
    [ "$(window_log | grep -c "$2" || true)" -ge "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

"$LAN" exec 1 "$(dirname "$0")/../tools/run-copy.sh" qemu-aarch64 "$arm64" --headless >"$work/arm64.out" 2>"$work/arm64.err" &
pids+=($!)
"$LAN" exec 2 "$(dirname "$0")/../tools/run-copy.sh" "$AMD64_QUORVEL" --headless >"$work/amd64.out" 2>"$work/amd64.err" &
pids+=($!)
# qemu translates as it goes: the arm64 copy's start is the slowest thing here.
wait_for_line 60 "$work/arm64.out" '^Active on host: 0\.0\.0\.0:34567$' ||
  fail "the arm64 copy did not start: $(cat "$work/arm64.out" "$work/arm64.err")"
wait_for_line 20 "$work/amd64.out" '^Active on host: 0\.0\.0\.0:34567$' || fail "the amd64 copy did not start"
echo "arm64: the arm64 command runs headless under qemu-user"

# The amd64 window presses Broadcast: the arm64 copy logs the request and answers it.
mkfifo "$work/window.in"
"$LAN" exec 3 "$(dirname "$0")/../tools/run-copy.sh" "$TOOLS/lan_host" -platform offscreen <"$work/window.in" >"$work/window.out" 2>/dev/null &
pids+=($!)
exec 7>"$work/window.in"
wait_for_line 20 "$work/window.out" '^ready$' || fail "the amd64 window did not start"
echo press >&7
wait_for_line 20 "$work/arm64.out" '\] Received: 10\.77\.0\.13:ipplz$' || fail "the arm64 copy did not log the window's press"
wait_for_window 1 'Received: 10\.77\.0\.11:myip$' || fail "the amd64 window did not log the arm64 copy's answer"
echo "arm64: an amd64 window's press was logged and answered by the arm64 copy"

# Every byte from 0x80 to 0xFF, control characters and line breaks, and a request that
# holds such bytes around its word: each copy's lines must be the same, time aside.
high=""
for byte in $(seq 128 255); do high+=$(printf '\\x%02x' "$byte"); done
payloads=("bytes $high end" "breaks\\r\\nsecond\\nthird\\rfourth\\x01\\x1b[2J\\x7f end" "10.77.0.13:\\x80ipplz\\xff end")
for payload in "${payloads[@]}"; do
  for host in 11 12; do "$LAN" exec 3 "$TOOLS/udptool" send "10.77.0.$host" 34567 "$payload"; done
done
for out in arm64 amd64; do
  wait_for_line 20 "$work/$out.out" 'ipplz.* end$' || fail "the $out copy did not log the request with high bytes"
done
# From the first of these lines to the request's, without the time.
section() { sed -n '/Received: bytes /,/ipplz.* end$/p' "$1" | sed 's/^\[[^]]*\] //'; }
[ "$(section "$work/amd64.out" | wc -l)" -ge 6 ] || fail "the amd64 copy's lines are not all there: $(section "$work/amd64.out")"
diff <(section "$work/arm64.out") <(section "$work/amd64.out") >"$work/diff" ||
  fail "arm64 logs bytes differently from amd64: $(cat "$work/diff")"
echo "arm64: bytes 0x80-0xFF, control characters and line breaks are logged as on amd64"
# The request with high bytes is a request on both: the window hears both answers again.
wait_for_window 2 'Received: 10\.77\.0\.12:myip$' || fail "the amd64 copy did not answer a request with bytes above 0x7F"
wait_for_window 2 'Received: 10\.77\.0\.11:myip$' ||
  fail "the arm64 copy did not answer a request with bytes above 0x7F around its word"
echo "arm64: a request with bytes above 0x7F is answered by both"
exec 7>&-
