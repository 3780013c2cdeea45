#!/usr/bin/env bash
# The benchmark's scenarios, run beside a LAN of three hosts (see bench/run):
# host 1 is watched, host 2 asks for answers, host 3 floods.
set -euo pipefail
build=$1
tools=$build/tests
bench=$build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
Watched=10.77.0.11
Port=34567
Size=40

on() { local host=$1; shift; "$LAN" exec "$host" "$@"; }
# Prints the rate the flood reached.
flood() { on 3 "$tools/flood" "$Watched" "$Port" "$@" | awk '{ gsub(/[(\/s)]/, "", $6); print $6 }'; } # COUNT RATE SIZE [KIND]

# --- a copy of the program on host 1, driven over a pipe -------------------------
start_copy() {
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in" "$work/out"
  on 1 "$tools/lan_host" -platform offscreen "$@" <"$work/in" >"$work/out" 2>/dev/null &
  COPY_PID=$!
  exec 7>"$work/in" 8<"$work/out"
  read -r _ <&8 # ready
}
ask() { echo "$1" >&7; local line; read -r line <&8; echo "${line#*: }"; }
stop_copy() { exec 7>&- 8<&-; wait "$COPY_PID" 2>/dev/null || true; }
# Waits until the log stops growing for a second; prints its data lines.
settled_count() {
  local last=-1 now
  while :; do
    now=$(ask count)
    [ "$now" = "$last" ] && break
    last=$now
    sleep 1
  done
  echo $((now - 2))
}

# --- a headless copy on host 1, its standard output to a file -------------------
start_headless() {
  "$LAN" exec 1 "$build/bin/quorvel" --headless </dev/null >"$work/headless.out" 2>/dev/null &
  HEADLESS_PID=$!
  until [ "$(wc -l <"$work/headless.out")" -ge 2 ]; do sleep 0.05; done
}
stop_headless() { kill -TERM "$HEADLESS_PID"; wait "$HEADLESS_PID" 2>/dev/null || true; }
# Waits until the file stops growing for a second; prints its data lines.
headless_count() {
  local last=-1 now
  while now=$(wc -l <"$work/headless.out"); [ "$now" != "$last" ]; do last=$now; sleep 1; done
  echo $((now - 2))
}
headless_share() { # count rate
  start_headless
  flood "$1" "$2" "$Size" >/dev/null
  headless_count
  stop_headless
}

# --- anchors ---------------------------------------------------------------------
bare_share() { # count rate
  coproc BARE { on 1 "$bench/bare_receiver" "$Port" 1000; }
  read -r line <&"${BARE[0]}"
  flood "$1" "$2" "$Size" >/dev/null
  read -r got <&"${BARE[0]}"
  wait "$BARE_PID" || true
  echo "$got"
}
socat_share() { # count rate
  "$LAN" exec 1 socat -u "UDP-RECV:$Port" "OPEN:$work/socat.out,creat,trunc" </dev/null >/dev/null 2>&1 &
  local pid=$!
  sleep 0.5
  flood "$1" "$2" "$Size" >/dev/null
  local last=-1 now
  while now=$(stat -c %s "$work/socat.out"); [ "$now" != "$last" ]; do last=$now; sleep 1; done
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo $((now / Size))
}
program_share() { # count rate [kind] -> "logged lagP99 reachedRate"
  start_copy
  ask lag >/dev/null
  local reached; reached=$(flood "$1" "$2" "$Size" "${3:-word}")
  local got; got=$(settled_count)
  local lag; lag=$(ask lag) # over the flood and until the log had caught up
  stop_copy
  echo "$got ${lag// //} $reached"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }

echo "Quorvel benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -r)" >&2
echo >&2
row figure program anchor ratio goal
row --- --- --- --- ---

# BENCH_ONLY="P3 P4" runs just those figures.
only() { [ -z "${BENCH_ONLY:-}" ] || [[ " $BENCH_ONLY " == *" $1 "* ]]; }

# P1 and P5: a paced flood of 100k datagrams.
only P1 && for rate in 100000 200000; do
  n=100000
  bare=$(bare_share $n $rate)
  socat=$(socat_share $n $rate)
  read -r logged lag reached < <(program_share $n $rate)
  headless=$(headless_share $n $rate)
  echo "(flood asked for $rate/s, reached $reached/s)" >&2
  row "P1 logged at $((rate / 1000))k/s, vs bare receiver" "$logged/$n" "$bare/$n" "$(ratio "$logged" "$bare")" "≥ 0.8"
  row "P1 logged at $((rate / 1000))k/s, vs socat" "$logged/$n" "$socat/$n" "$(ratio "$logged" "$socat")" "≥ 4"
  row "P1 headless logged at $((rate / 1000))k/s, vs the window" "$headless/$n" "$logged/$n" "$(ratio "$headless" "$logged")" "≥ 1"
  [ $rate = 200000 ] && row "P5 event-loop lag p99/max, flood and catch-up" "$lag ms" "-" "-" "≤ 50 ms"
done

# A1: the same flood as answers, which the window's Found copies list takes on the
# receive thread besides logging them.
only A1 && for rate in 100000 200000; do
  n=100000
  read -r words _ _ < <(program_share $n $rate)
  read -r answers _ reached < <(program_share $n $rate answer)
  echo "(answer flood asked for $rate/s, reached $reached/s)" >&2
  row "A1 answers logged at $((rate / 1000))k/s, vs other words" "$answers/$n" "$words/$n" "$(ratio "$answers" "$words")" "≥ 0.95"
done

# P2: 5,000 copies answering at once.
if only P2; then
start_copy
flood 5000 0 "$Size" >/dev/null
burst=$(settled_count)
stop_copy
row "P2 back-to-back burst of 5,000" "$burst/5000" "-" "$(ratio "$burst" 5000)" "1.00"
fi

# P3: request -> answer latency, idle and under a flood at half the top P1 rate.
if only P3; then
on 2 sh -c 'for i in $(seq 100 199); do ip addr add 10.77.0.$i/24 dev eth0; done'
latency() { on 2 "$bench/latency" "$Watched" "$Port" 2000 200 10.77.0.100 100; }
under_flood() { "$LAN" exec 3 "$tools/flood" "$Watched" "$Port" 1500000 100000 "$Size" </dev/null >/dev/null & local f=$!; sleep 0.5; latency; kill $f 2>/dev/null; wait $f 2>/dev/null || true; }

"$LAN" exec 1 "$bench/responder" "$Port" "$Watched" </dev/null >/dev/null &
resp=$!
sleep 0.3
read -r r50 r99 _ < <(latency)
read -r rf50 rf99 _ < <(under_flood)
kill "$resp"; wait "$resp" 2>/dev/null || true

start_copy
read -r p50 p99 answered < <(latency)
read -r pf50 pf99 fanswered < <(under_flood)
stop_copy

start_headless
read -r h50 h99 _ < <(latency)
read -r hf50 hf99 _ < <(under_flood)
stop_headless

# The same copy on a host with a second segment: one more interface to choose among.
"$LAN" join 1 1
start_copy
read -r s50 s99 _ < <(latency)
stop_copy
"$LAN" unplug 1 1
row "P3 latency p50 idle (µs)" "$p50" "$r50" "$(ratio "$p50" "$r50")" "≤ 2"
row "P3 latency p99 idle (µs)" "$p99" "$r99" "$(ratio "$p99" "$r99")" "≤ 2"
row "P3 latency p50 under 100k/s flood (µs)" "$pf50" "$rf50" "$(ratio "$pf50" "$rf50")" "≤ 10"
row "P3 latency p99 under 100k/s flood (µs)" "$pf99" "$rf99" "$(ratio "$pf99" "$rf99")" "≤ 10"
row "P3 headless latency p50/p99 idle (µs), vs the window" "$h50/$h99" "$p50/$p99" "$(ratio "$h99" "$p99")" "≤ 1"
row "P3 headless latency p50/p99 under 100k/s flood (µs), vs the window" "$hf50/$hf99" "$pf50/$pf99" "$(ratio "$hf99" "$pf99")" "≤ 1"
row "P3 latency p50/p99 idle on two segments (µs), vs one" "$s50/$s99" "$p50/$p99" "$(ratio "$s99" "$p99")" "≤ 1.2"
echo "(answers received: idle $answered/2000, under flood $fanswered/2000)" >&2
fi

# P4: memory per logged 40-character line, at 1M lines (no budget, so all of them stay).
if only P4; then
start_copy --log-budget 0
before=$(ask rss)
flood 1000000 100000 "$Size" >/dev/null
lines=$(settled_count)
after=$(ask rss)
stop_copy
row "P4 memory per logged line at $lines lines (bytes)" "$(( (after - before) * 1024 / (lines > 0 ? lines : 1) ))" "-" "-" "≤ 300"
fi

# R7: memory after floods of every shape, at budgets of 16, 64 and 256 MB: what the copy
# grew by, and what each line the window still shows costs, all its overhead included.
# Two paces: flat out, when the window falls behind and most lines never reach the view,
# and the fastest pace the window keeps up with, when every line does and the budget
# binds. Each flood passes the budget twice over at what its lines cost the view.
r7_grown() { # budget size kind count rate -> "grownBytes shown behind"
  start_copy --log-budget "$1"
  local before; before=$(ask rss)
  flood "$4" "$5" "$2" "$3" >/dev/null
  local shown; shown=$(settled_count)
  local after; after=$(ask rss)
  local behind; behind=$(ask behind)
  stop_copy
  echo "$(( (after - before) * 1024 )) $shown $behind"
}
# Whether the window keeps up with 3 s of a shape at a rate: no line left behind.
keeps_up() { # size kind rate
  local grown shown behind
  read -r grown shown behind < <(r7_grown 16 "$1" "$2" $(( $3 * 3 )) "$3")
  [ "$behind" -eq 0 ]
}
# The fastest rate of 30 × 2^k a second (up to 61,440) that the window keeps up with.
fastest_kept_pace() { # size kind
  local rate=30 kept=0
  while [ $rate -le 61440 ] && keeps_up "$1" "$2" $rate; do kept=$rate; rate=$((rate * 2)); done
  echo "$kept"
}
if only R7; then
# size kind, the lines a flat-out flood sends, the lines of this shape a MB holds (about)
cases=("1 word 3000000 1100" "40 word 2000000 900" "8192 word 20000 20" "8192 random 12000 20" "8192 breaks 2500 4" "8192 tabs 10000 7")
declare -A pace
for case in "${cases[@]}"; do
  read -r size kind _ _ <<<"$case"
  pace[$size$kind]=$(fastest_kept_pace "$size" "$kind")
done
for budget in 16 64 256; do
  for case in "${cases[@]}"; do
    read -r size kind count perMegabyte <<<"$case"
    read -r grown shown _ < <(r7_grown "$budget" "$size" "$kind" "$count" 0)
    row "R7 $budget MB flat out: RSS growth after $count × $size B $kind (MB), bytes per line shown" \
      "$(( grown / 1048576 ))" "-" "$(( grown / (shown > 0 ? shown : 1) ))" "≤ $budget MB + 100"
    rate=${pace[$size$kind]}
    paced=$(( 2 * budget * perMegabyte ))
    # A longer log can slow the window: the pace halves until it keeps up, twice at most.
    for try in 1 2 3; do
      read -r grown shown behind < <(r7_grown "$budget" "$size" "$kind" "$paced" "$rate")
      if [ "$behind" -eq 0 ] || [ "$rate" -le 30 ] || [ $try = 3 ]; then break; fi
      rate=$((rate / 2))
    done
    kept=$([ "$behind" -eq 0 ] && echo "kept up" || echo "$behind lines left behind")
    row "R7 $budget MB at $rate/s ($kept): RSS growth after $paced × $size B $kind (MB), bytes per line shown" \
      "$(( grown / 1048576 ))" "-" "$(( grown / (shown > 0 ? shown : 1) ))" "≤ $budget MB + 100"
  done
done
fi

# C1: the service's channel under a flood of connections from one user: what it costs
# the channel's thread, and whether another user asking meanwhile still gets turns.
# C2: how long --discover takes beyond its wait, alone and through a copy's channel.
as_user() { local uid=$1; shift; on 1 setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; }
channel_ticks() { # user and system ticks of the copy's channel thread
  local task
  for task in /proc/"$HEADLESS_PID"/task/*; do
    if [ "$(cat "$task/comm")" = channel ]; then awk '{ print $14 + $15 }' "$task/stat"; fi
  done
}
# Runs --discover as a user NUMBER times; prints "served medianMs": served is how many
# were not refused (status 0 or 1), the median how long one took from start to exit,
# timed on the host itself.
discover_runs() { # uid wait number
  local served=0 i status
  : >"$work/took"
  for i in $(seq 1 "$3"); do
    status=0
    # shellcheck disable=SC2016 # expanded by the host's shell
    as_user "$1" sh -c 't0=$(date +%s%N); "$@" >/dev/null 2>&1; s=$?; echo $((($(date +%s%N) - t0) / 1000000)); exit $s' \
      _ "$build/bin/quorvel" --discover --wait "$2" >>"$work/took" || status=$?
    [ "$status" -le 1 ] && served=$((served + 1))
  done
  echo "$served $(sort -n "$work/took" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"
}
if only C1; then
"$LAN" exec 1 "$build/bin/quorvel" --headless --open-channel </dev/null >"$work/headless.out" 2>/dev/null &
HEADLESS_PID=$!
until [ "$(wc -l <"$work/headless.out")" -ge 2 ]; do sleep 0.05; done
hz=$(getconf CLK_TCK)
# Idle connections at the pace of the report, another user looking round meanwhile.
before=$(channel_ticks)
as_user 1003 "$tools/channel_abuse" quorvel churn 16 12 9 >"$work/churn.out" &
churn=$!
sleep 1
read -r served _ < <(discover_runs 1004 0.1 5)
wait "$churn" || true
after=$(channel_ticks)
row "C1 channel thread, 16 idle connections of one user re-opened 9 times a second each (ms CPU a second)" \
  "$(( (after - before) * 1000 / hz / 12 ))" "-" "-" "≤ 50"
row "C1 ... another user's look rounds meanwhile" "$served/5" "-" "-" "5/5"
echo "(the churn: $(cat "$work/churn.out"))" >&2
# As fast as it can, the churn takes what the thread gives: the cost per connection.
before=$(channel_ticks)
read -r _ opened _ _ < <(as_user 1003 "$tools/channel_abuse" quorvel churn 16 10)
after=$(channel_ticks)
row "C1 channel thread, 16 connections of one user re-opened as fast as they can (µs CPU a connection)" \
  "$(( (after - before) * 1000000 / hz / (opened > 0 ? opened : 1) ))" "-" "-" "-"
echo "(the churn opened $opened connections in 10 s)" >&2
as_user 1003 "$tools/channel_abuse" quorvel greedy 16 20 >"$work/greedy.out" &
greedy=$!
sleep 1
before=$(channel_ticks)
read -r served took < <(discover_runs 1004 0.1 10)
after=$(channel_ticks)
wait "$greedy" || true
row "C1 another user's look rounds while one asks on 16 connections at once" "$served/10" "-" "-" "10/10"
row "C1 ... each, start to exit, median (ms)" "$took" "-" "-" "≤ 2,100"
row "C1 ... channel thread meanwhile, as the greedy user's pace takes it (ms CPU a second)" \
  "$(( (after - before) * 1000 * 1000 / hz / (took * 10 > 0 ? took * 10 : 1) ))" "-" "-" "-"
echo "(greedy: $(cat "$work/greedy.out"))" >&2
read -r _ through < <(discover_runs 0 2 5)
stop_headless
read -r _ alone < <(discover_runs 0 2 5)
row "C2 --discover --wait 2 through the service's channel, start to exit, median (ms)" "$through" "-" "-" "1,950 to 2,050"
row "C2 --discover --wait 2 alone, start to exit, median (ms)" "$alone" "-" "-" "1,950 to 2,050"
fi

# C3: the same with host 1's names from a name server that never answers (the resolver
# would wait 30 s): what the name look-ups add past the wait.
if only C3; then
cp "$LAN_DIR/host1.resolv" "$work/resolv.kept"
cp "$LAN_DIR/host1.nsswitch" "$work/nsswitch.kept"
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$LAN_DIR/host1.resolv"
printf 'hosts: dns\npasswd: files\ngroup: files\n' >"$LAN_DIR/host1.nsswitch"
printf '%s -\n' 0 1 2 3 4 5 6 7 8 9 >"$work/answers"
on 1 "$tools/udptool" dns 53 "$work/answers" >/dev/null &
silent=$!
on 2 "$build/bin/quorvel" --headless </dev/null >/dev/null 2>&1 &
peer=$!
sleep 1
read -r _ hung < <(discover_runs 0 2 5)
kill "$peer" "$silent" 2>/dev/null || true
wait "$peer" "$silent" 2>/dev/null || true
cp "$work/resolv.kept" "$LAN_DIR/host1.resolv"
cp "$work/nsswitch.kept" "$LAN_DIR/host1.nsswitch"
row "C3 --discover --wait 2, a name server that never answers, start to exit, median (ms)" "$hung" "-" "-" "≤ 2,200"
fi

# I1: an idle copy's wake-ups: context switches summed over all its threads in a minute.
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }' /proc/"$1"/task/*/status; }
idle_wakeups() { # command...
  on 1 "$@" </dev/null >/dev/null 2>&1 &
  local runner=$! pid=
  until pid=$(pidof -s quorvel); do sleep 0.05; done
  sleep 5 # past starting up
  local before threads
  before=$(switches "$pid")
  sleep 60
  threads=$(ls /proc/"$pid"/task | wc -l)
  echo "$(($(switches "$pid") - before)) $threads"
  kill -TERM "$pid"
  wait "$runner" 2>/dev/null || true
}
if only I1; then
  read -r headless threads < <(idle_wakeups "$build/bin/quorvel" --headless)
  row "I1 idle headless copy, wake-ups a minute over its $threads threads" "$headless" "-" "-" "≤ 6"
  read -r window threads < <(idle_wakeups env QT_QPA_PLATFORM=offscreen "$build/bin/quorvel")
  row "I1 idle window (offscreen), wake-ups a minute over its $threads threads" "$window" "-" "-" "toolkit only"
fi

# I2: an address on a new subnet added to host 1's interface, to the first answer to a
# requester on that subnet (its interface's first address is the one named).
if only I2; then
  start_headless
  on 2 ip addr add 10.88.0.12/24 dev eth0
  for _ in 1 2 3 4 5 6 7; do
    on 2 "$bench/first_answer" "$Watched" "$Port" 10.88.0.12 "$Watched" >"$work/first" &
    asker=$!
    until grep -q ready "$work/first"; do sleep 0.01; done
    added=$(on 1 sh -c 'date +%s%N; ip addr add 10.88.0.11/24 dev eth0')
    wait "$asker" || true
    answered=$(tail -1 "$work/first")
    [ "$answered" != none ] && echo $(((answered - added) / 1000))
    on 1 ip addr del 10.88.0.11/24 dev eth0
    sleep 2 # the address is gone from the copy's list too, however it learns of it
  done | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f %d\n", a[int((NR + 1) / 2)] / 1000, NR }' >"$work/i2"
  read -r median answered <"$work/i2"
  on 2 ip addr del 10.88.0.12/24 dev eth0
  stop_headless
  row "I2 address on a new subnet added, to the first answer there, median of $answered (ms)" "$median" "-" "-" "≤ 100"
fi

# P6: start to the "Active on host" line, against an empty Qt window.
median_ms() {
  for _ in $(seq 1 15); do
    local t0 t1
    t0=$(date +%s%N)
    on 1 env QT_QPA_PLATFORM=offscreen "$bench/startup" "$1" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
  done | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}
only P6 || exit 0
bareStart=$(median_ms bare)
ourStart=$(median_ms quorvel)
row "P6 start to first line, median (ms)" "$ourStart" "$bareStart" "$(ratio "$ourStart" "$bareStart")" "≤ 1.5"
