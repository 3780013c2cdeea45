#!/usr/bin/env bash
# Runs the README's examples as written, top to bottom, beside a LAN of three hosts:
# host 1 is "this machine", set up as the README says (the program on the path); hosts
# 2 and 3 run copies, on 192.168.1.0/24 with host 2 at 192.168.1.40, the address one
# example waits for. An example is a line of an indented block that starts with "quorvel", "$ quorvel",
# "until quorvel" or "export PATH"; one that runs until stopped (--headless, --watch) runs for a few
# seconds and must have printed by then; the rest must end with status 0. Examples of a
# failure (their shown output a "quorvel:" line) are left out, and said so; the lines
# for other programs (systemctl, apt, cpack) are no examples of this one's.
#   tests/readme.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
LAN=$src/tests/lan/lan.sh
work=$(mktemp -d)
copies=()
trap 'kill "${copies[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "readme: $*" >&2; exit 1; }

# The README's own set-up puts build/bin on the path; here the build folder is the one
# under test.
# A home LAN as the examples show it: 192.168.1.0/24, host 2 at .40.
for host in 1 2 3; do
  address=192.168.1.$([ "$host" = 2 ] && echo 40 || echo $((10 + host)))
  "$LAN" exec "$host" sh -c "ip addr flush dev eth0 && ip addr add $address/24 dev eth0 &&
                             ip route add default via 192.168.1.1 dev eth0"
done
for host in 2 3; do
  "$LAN" exec "$host" "$build/bin/quorvel" --headless </dev/null >/dev/null 2>&1 &
  copies+=($!)
done
bound() { "$LAN" exec "$1" grep -q "^ *[0-9]*: [0-9A-F]*:8707 " /proc/net/udp; }
for host in 2 3; do
  for _ in $(seq 1 300); do bound "$host" && break; sleep 0.1; done
  bound "$host" || fail "the copy on host $host did not bind its port"
done

# Each example with the line after it, which shows its output when it has one.
awk '
  /^    / { line = substr($0, 5); if (held != "") { print held "\t" line; held = "" }
            if (line ~ /^(\$ )?(until )?quorvel( |$)/ || line ~ /^export PATH=/) held = line; next }
  { if (held != "") { print held "\t"; held = "" } }
  END { if (held != "") print held "\t" }
' "$src/README.md" >"$work/examples"
[ -s "$work/examples" ] || fail "no example found in the README"

ran=0
setup=""
while IFS=$'\t' read -r example shown; do
  command=${example#\$ }
  command=${command%%  #*} # a comment after the command
  command=${command%"${command##*[! ]}"}
  if [[ $command == export\ PATH=* ]]; then
    setup="cd '$src' && export PATH='$build/bin':\"\$PATH\""
    echo "readme: set up: $command"
    continue
  fi
  [ -n "$setup" ] || fail "'$command' comes before the README puts the program on the path"
  if [[ $shown == quorvel:* ]]; then
    echo "readme: left out (an example of a failure): $command"
    continue
  fi
  status=0
  if [[ $command == *--headless* || $command == *--watch* ]]; then
    # Runs until stopped: it has said something within its first round.
    "$LAN" exec 1 timeout -s INT 15 bash -c "$setup && $command" >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" -eq 124 ] || [ "$status" -eq 0 ] || [ "$status" -eq 130 ] ||
      fail "'$command' ended with $status: $(cat "$work/err")"
  else
    "$LAN" exec 1 timeout 60 bash -c "$setup && $command" >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "'$command' ended with $status: $(cat "$work/err")"
  fi
  # What a pipe's far end prints may wait in its buffer until it ends, which one
  # stopped by a signal never does.
  if [[ $command != *until* && $command != *"|"* ]]; then
    [ -s "$work/out" ] || fail "'$command' printed nothing"
  fi
  echo "readme: ran: $command"
  ran=$((ran + 1))
done <"$work/examples"
[ "$ran" -ge 5 ] || fail "only $ran examples ran"
echo "readme: $ran examples ran as written"
