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
# Every wait has a deadline: a start that failed ends the run with what did not happen,
# instead of hanging it or measuring something else.
# A failure in a subshell (a function read through < <(...)) ends the whole run too.
fail() { echo "bench: $*" >&2; kill -TERM $$; exit 1; }
trap 'exit 1' TERM
wait_until() { # SECONDS WHAT COMMAND... : polls COMMAND until it succeeds
  local seconds=$1 what=$2 tries
  shift 2
  for ((tries = seconds * 20; tries > 0; tries--)); do
    "$@" && return 0
    sleep 0.05
  done
  fail "$what within $seconds s"
}
# Prints what COMMAND prints once it has stayed the same for a second, as a log that
# has settled; fails if it still changes after 300 s.
settled() { # WHAT COMMAND...
  local what=$1 last=-1 now started=$SECONDS
  shift
  while now=$("$@"); [ "$now" != "$last" ]; do
    [ $((SECONDS - started)) -lt 300 ] || fail "$what still changing after 300 s"
    last=$now
    sleep 1
  done
  echo "$now"
}
# Whether a socket on host HOST is bound to UDP port PORT (its own /proc/net/udp).
bound() { on "$1" grep -q "^ *[0-9]*: [0-9A-F]*:$(printf %04X "$2") " /proc/net/udp; }
alive() { kill -0 "$1" 2>/dev/null; }
# A program started in the background on a host is started as `"$LAN" exec HOST ... &`,
# never through a function: lan.sh execs nsenter, which execs the program, so $! is the
# program's own process id, and it is measured and stopped by that.
stop() { kill -TERM "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
# Prints the rate the flood reached; says so when it fell short of the rate asked by
# more than 5 % (a flood's pacing is the sender's, and a busy machine slows it).
flood() { # COUNT RATE SIZE [KIND]
  local reached
  reached=$(on 3 "$tools/flood" "$Watched" "$Port" "$@" | awk '{ gsub(/[(\/s)]/, "", $6); print $6 }')
  if [ "$2" -gt 0 ] && [ "$reached" -lt $(($2 * 95 / 100)) ]; then
    echo "(a flood asked for $2/s reached only $reached/s)" >&2
  fi
  echo "$reached"
}

# --- a copy of the program on host 1, driven over a pipe -------------------------
start_copy() {
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in" "$work/out"
  "$LAN" exec 1 "$tools/lan_host" -platform offscreen "$@" <"$work/in" >"$work/out" 2>/dev/null &
  COPY_PID=$!
  exec 7>"$work/in" 8<"$work/out"
  local line
  read -r -t 30 line <&8 || fail "the copy did not say it was ready within 30 s"
  [ "$line" = ready ] || fail "the copy started with '$line', not ready"
}
ask() { echo "$1" >&7; local line; read -r -t 120 line <&8 || fail "the copy did not answer '$1' within 120 s"; echo "${line#*: }"; }
stop_copy() { exec 7>&- 8<&-; wait "$COPY_PID" 2>/dev/null || true; }
# Waits until the log stops growing for a second; prints its data lines.
settled_count() {
  local now; now=$(settled "the window's line count" ask count)
  echo $((now - 2))
}

# --- a headless copy on host 1, its standard output to a file -------------------
headless_up() { alive "$HEADLESS_PID" || fail "the headless copy ended as it started"; [ "$(wc -l <"$work/headless.out")" -ge 2 ]; }
start_headless() { # [OPTION...]
  "$LAN" exec 1 "$build/bin/quorvel" --headless "$@" </dev/null >"$work/headless.out" 2>/dev/null &
  HEADLESS_PID=$!
  wait_until 30 "the headless copy's first lines" headless_up
}
stop_headless() { stop "$HEADLESS_PID"; }
# Waits until the file stops growing for a second; prints its data lines.
headless_count() {
  local now; now=$(settled "the headless copy's output" wc -l "$work/headless.out")
  now=${now%% *}
  echo $((now - 2))
}
headless_share() { # count rate -> "logged reachedRate"
  start_headless
  local reached; reached=$(flood "$1" "$2" "$Size")
  echo "$(headless_count) $reached"
  stop_headless
}

# --- anchors ---------------------------------------------------------------------
bare_share() { # count rate -> "received reachedRate"
  coproc BARE { "$LAN" exec 1 "$bench/bare_receiver" "$Port" 1000; }
  local line got reached
  read -r -t 30 line <&"${BARE[0]}" || fail "the bare receiver did not listen within 30 s"
  reached=$(flood "$1" "$2" "$Size")
  read -r -t 120 got <&"${BARE[0]}" || fail "the bare receiver did not count within 120 s"
  wait "$BARE_PID" || true
  echo "$got $reached"
}
socat_share() { # count rate -> "received reachedRate"
  "$LAN" exec 1 socat -u "UDP-RECV:$Port" "OPEN:$work/socat.out,creat,trunc" </dev/null >/dev/null 2>&1 &
  local pid=$!
  wait_until 30 "socat bound port $Port" bound 1 "$Port"
  local reached; reached=$(flood "$1" "$2" "$Size")
  local now; now=$(settled "socat's output" stat -c %s "$work/socat.out")
  stop "$pid"
  echo "$((now / Size)) $reached"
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
  read -r bare bareRate < <(bare_share $n $rate)
  read -r socat socatRate < <(socat_share $n $rate)
  read -r logged lag reached < <(program_share $n $rate)
  read -r headless headlessRate < <(headless_share $n $rate)
  echo "(flood asked for $rate/s, reached: bare receiver $bareRate/s, socat $socatRate/s, window $reached/s, headless $headlessRate/s)" >&2
  row "P1 logged at $((rate / 1000))k/s, vs bare receiver" "$logged/$n" "$bare/$n" "$(ratio "$logged" "$bare")" "≥ 0.8"
  row "P1 logged at $((rate / 1000))k/s, vs socat" "$logged/$n" "$socat/$n" "$(ratio "$logged" "$socat")" "≥ 4"
  row "P1 headless logged at $((rate / 1000))k/s, vs the window" "$headless/$n" "$logged/$n" "$(ratio "$headless" "$logged")" "≥ 1"
  [ $rate = 200000 ] && row "P5 event-loop lag p99/max, flood and catch-up" "$lag ms" "-" "-" "≤ 50 ms"
done

# A1: the same flood as answers, which the window's Found copies list takes on the
# receive thread besides logging them.
only A1 && for rate in 100000 200000; do
  n=100000
  read -r words _ wordsRate < <(program_share $n $rate)
  read -r answers _ reached < <(program_share $n $rate answer)
  echo "(flood asked for $rate/s, reached: other words $wordsRate/s, answers $reached/s)" >&2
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
under_flood() {
  "$LAN" exec 3 "$tools/flood" "$Watched" "$Port" 1500000 100000 "$Size" </dev/null >/dev/null &
  local f=$!
  sleep 0.5 # into the flood's steady pace, past its first burst
  alive "$f" || fail "the flood under the latency run ended early"
  latency
  stop "$f"
}

"$LAN" exec 1 "$bench/responder" "$Port" "$Watched" </dev/null >/dev/null &
resp=$!
wait_until 30 "the C responder bound port $Port" bound 1 "$Port"
read -r r50 r99 _ < <(latency)
read -r rf50 rf99 _ < <(under_flood)
stop "$resp"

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
start_headless --open-channel
hz=$(getconf CLK_TCK)
# Idle connections at the pace of the report, another user looking round meanwhile.
before=$(channel_ticks)
as_user 1003 "$tools/channel_abuse" quorvel churn 16 12 9 >"$work/churn.out" &
churn=$!
sleep 1 # its connections opened and re-opening
alive "$churn" || fail "the churning user ended as it started: $(cat "$work/churn.out")"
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
sleep 1 # its connections opened and asking
alive "$greedy" || fail "the greedy user ended as it started: $(cat "$work/greedy.out")"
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

# C3: --discover with host 1's names from a name server that never answers (the resolver
# would wait 30 s): what the name look-ups, and the start, add past the wait.
if only C3; then
cp "$LAN_DIR/host1.resolv" "$work/resolv.kept"
cp "$LAN_DIR/host1.nsswitch" "$work/nsswitch.kept"
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$LAN_DIR/host1.resolv"
printf 'hosts: dns\npasswd: files\ngroup: files\n' >"$LAN_DIR/host1.nsswitch"
# Every name unanswered, reverse names and this host's own alike.
printf '%s -\n' 0 1 2 3 4 5 6 7 8 9 {a..z} >"$work/answers"
"$LAN" exec 1 "$tools/udptool" dns 53 "$work/answers" >/dev/null &
silent=$!
"$LAN" exec 2 "$build/bin/quorvel" --headless </dev/null >/dev/null 2>&1 &
peer=$!
wait_until 30 "the silent name server bound port 53" bound 1 53
wait_until 30 "the copy on host 2 bound port $Port" bound 2 "$Port"
read -r _ hung < <(discover_runs 0 0.5 10)
most=$(sort -n "$work/took" | tail -1)
stop "$peer"
stop "$silent"
cp "$work/resolv.kept" "$LAN_DIR/host1.resolv"
cp "$work/nsswitch.kept" "$LAN_DIR/host1.nsswitch"
row "C3 --discover --wait 0.5, a name server that never answers, start to exit past the wait, median / max of 10 (ms)" \
  "$((hung - 500)) / $((most - 500))" "-" "-" "≤ 100 / ≤ 100"
fi

# D1: --discover where the LAN's responders run and a copy is announced: the browse and
# the resolving ride within the wait.
if only D1; then
"$LAN" responder 1
"$LAN" responder 2
"$LAN" exec 2 "$build/bin/quorvel" --headless </dev/null >/dev/null 2>&1 &
peer=$!
wait_until 30 "the copy on host 2 bound port $Port" bound 2 "$Port"
read -r _ browsed < <(discover_runs 0 0.5 10)
most=$(sort -n "$work/took" | tail -1)
stop "$peer"
"$LAN" responder-stop 1
"$LAN" responder-stop 2
row "D1 --discover --wait 0.5, responders running and a copy announced, start to exit past the wait, median / max of 10 (ms)" \
  "$((browsed - 500)) / $((most - 500))" "-" "-" "≤ 150 / ≤ 150"
fi

# I1: an idle process's wake-ups: context switches summed over all its threads in a
# minute, for the process started here and no other: the headless copy, the window
# (offscreen) and, as its anchor, a bare Qt window with the same widgets.
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }' /proc/"$1"/task/*/status; }
window_part() { [ "$(readlink "/proc/$1/exe")" = "$build/bin/quorvel-window" ]; }
idle_wakeups() { # UP-CHECK COMMAND... : UP-CHECK PID says the process is up
  local up=$1
  shift
  "$LAN" exec 1 "$@" </dev/null >/dev/null 2>&1 &
  local pid=$!
  local before threads
  wait_until 30 "$* was up" "$up" "$pid"
  sleep 5 # past starting up
  alive "$pid" || fail "$* ended while idle"
  before=$(switches "$pid")
  sleep 60
  alive "$pid" || fail "$* ended while idle"
  threads=$(ls /proc/"$pid"/task | wc -l)
  echo "$(($(switches "$pid") - before)) $threads"
  stop "$pid"
}
holds_port() { bound 1 "$Port"; }
if only I1; then
  read -r headless threads < <(idle_wakeups holds_port "$build/bin/quorvel" --headless)
  row "I1 idle headless copy, no system bus, wake-ups a minute over its $threads threads" "$headless" "-" "-" "≤ 6"
  # With the LAN's responder running, the copy announces itself and its client waits.
  "$LAN" responder 1
  read -r announced threads < <(idle_wakeups holds_port "$build/bin/quorvel" --headless)
  row "I1 idle headless copy, announced through host 1's responder, wake-ups a minute over its $threads threads" "$announced" "-" "-" "≤ 6"
  "$LAN" responder-stop 1
  read -r bare bareThreads < <(idle_wakeups alive env QT_QPA_PLATFORM=offscreen "$bench/bare_window")
  read -r window threads < <(idle_wakeups window_part env QT_QPA_PLATFORM=offscreen "$build/bin/quorvel")
  row "I1 idle window (offscreen), wake-ups a minute over its $threads threads, vs a bare window of its widgets ($bareThreads thread$([ "$bareThreads" = 1 ] || echo s))" \
    "$window" "$bare" "$(ratio "$window" "$bare")" "≤ 1.1"
fi

# I2: an address on a new subnet added to host 1's interface, to the first answer to a
# requester on that subnet (its interface's first address is the one named).
if only I2; then
  start_headless
  on 2 ip addr add 10.88.0.12/24 dev eth0
  for _ in 1 2 3 4 5 6 7; do
    on 2 "$bench/first_answer" "$Watched" "$Port" 10.88.0.12 "$Watched" >"$work/first" &
    asker=$!
    wait_until 30 "the asker was ready" grep -q ready "$work/first"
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

# W1: --watch where no copy runs, under forged answers from ever new sources for three
# minutes (2,000 a second, 300 sources a batch, 30,000 in all, going round): what it
# holds each minute; once its name cache is full (4,096 addresses, within the first
# minute) it holds no more. Its rounds come every 5 s; answers reach it while a round
# listens.
if only W1; then
  "$LAN" exec 1 "$build/bin/quorvel" --discover --watch --every 5 --wait 1 >/dev/null &
  watcher=$!
  watch_listens() { alive "$watcher" || fail "W1: the watcher ended as it started"; bound 1 "$Port"; }
  wait_until 30 "W1: the watcher listening" watch_listens
  forge() { # SECONDS: batches of 300 answers, each from sources not used for a while
    local end=$((SECONDS + $1)) batch
    while [ $SECONDS -lt $end ]; do
      for _ in 1 2 3 4 5 6; do
        batch=$((batch_no++ % 100))
        on 3 "$tools/udptool" send "$Watched" "$Port" --count 300 --sources "10.$((100 + batch / 10)).$((batch % 10)).1" \
          "x:myip" >/dev/null 2>&1 || true
      done
      sleep 0.9
    done
  }
  batch_no=0
  rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$watcher/status"; }
  forge 60
  first=$(rss)
  forge 60
  second=$(rss)
  forge 60
  third=$(rss)
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$watcher/status")
  alive "$watcher" || fail "W1: the watcher ended under the flood"
  stop "$watcher"
  row "W1 --watch under 3 min of forged answers from 30,000 sources, RSS at 1, 2, 3 min (MB), $threads threads" \
    "$(awk -v a="$first" -v b="$second" -v c="$third" 'BEGIN { printf "%.1f, %.1f, %.1f", a / 1024, b / 1024, c / 1024 }')" "-" \
    "$(awk -v b="$second" -v c="$third" 'BEGIN { printf "%+.1f MB in the last minute", (c - b) / 1024 }')" "≤ +0.5 MB"
fi

# P6: the quorvel command's start to its window on the display, the log's first lines
# in it, against a bare Qt window of the same widgets: both timed on host 1 itself by
# first_map (no namespace entering on either side), on an X server of host 1's own,
# and a start that failed is said, not timed.
only P6 || exit 0
display=:$((90 + RANDOM % 100))
"$LAN" exec 1 Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'stop "$xvfb"; rm -rf "$work"' EXIT
x_answers() { on 1 env DISPLAY="$display" xdpyinfo >/dev/null 2>&1; }
wait_until 30 "Xvfb on $display" x_answers
median_ms() { # COMMAND...
  local took
  for _ in $(seq 1 15); do
    took=$(on 1 env -u QT_QPA_PLATFORM DISPLAY="$display" "$bench/first_map" 30000 "$@" 2>"$work/p6.err") ||
      fail "P6: $(cat "$work/p6.err")"
    echo "$took"
  done | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}
bareStart=$(median_ms "$bench/bare_window")
ourStart=$(median_ms "$build/bin/quorvel")
row "P6 start to the window with its first lines, median (ms), vs a bare window of its widgets" \
  "$ourStart" "$bareStart" "$(ratio "$ourStart" "$bareStart")" "≤ 1.5"
