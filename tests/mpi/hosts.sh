#!/usr/bin/env bash
# tamarisk-mpi across four emulated hosts (scripts/mpi-hosts.sh): a job
# over TCP trains as well as the same job on one host, and every way of
# losing a host ends the job with a message within the deadline plus 10 s,
# with no result under its final name; a link down for 5 s and back is
# survived. Needs root; skipped with one line where network namespaces
# cannot be made.
#
#   bash tests/mpi/hosts.sh BUILD_DIR
#
# Prints one line per case and "N passed, N failed"; exits 1 if any failed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: hosts.sh BUILD_DIR}" && pwd)
bin=$build/tamarisk-mpi
source "$repo_root/scripts/mpi-hosts.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "hosts: skipped: not root, network namespaces cannot be made"
  exit 0
fi
if ! ip netns add "tkhprobe$$" 2>/dev/null; then
  echo "hosts: skipped: network namespaces cannot be made here"
  exit 0
fi
ip netns del "tkhprobe$$"
source "$repo_root/scripts/common.sh"
need_packages iproute2 util-linux openmpi-bin nftables vde-switch vde-wirefilter iputils-ping

# The deadline (-peer-timeout) of the jobs with a fault, which must end them
# within this + 10 s; Open MPI's keep-alive probes (scripts/mpi-hosts.sh)
# notice a lost daemon in about 12 s. A job that must outlast a link down
# for 5 s waits longer: TCP's retransmissions back off to a few seconds.
timeout=5
patient=15
work=$(mktemp -d /tmp/tamarisk-hosts-test.XXXXXX)
# The fault cases run side by side, each in a process of its own with its
# own hosts; whatever they leave is removed here too. One case per four
# cores runs at a time, and two at least: on two cores nine jobs of four
# ranks at once starved the timers being tested (two cases ran past their
# limit there); two at once pass there in 82 s.
parallel=$(($(nproc) / 4))
[ "$parallel" -ge 2 ] || parallel=2
cases=()
case_pids=()
cleanup() {
  local p
  for p in "${case_pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${case_pids[@]}"; do wait "$p" 2>/dev/null; hosts_down_of "$p"; done
  hosts_down
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
head -c 300000 "$repo_root/data/kjv.txt" >"$work/small.txt"
cp "$repo_root/data/kjv.txt" "$work/kjv.txt"

pass() { echo "hosts: ok: $1"; }
fail() { echo "hosts: FAILED: $1"; [ -s "$2" ] && sed 's/^/    /' "$2" | tail -n 15; }

# in_background NAME COMMAND...: runs a case in a process of its own, its
# lines kept for the end.
in_background() {
  local name=$1
  shift
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n 2>/dev/null || true; done
  ( trap hosts_down EXIT; trap 'exit 130' INT TERM; "$@" ) >"$work/out.$name" 2>&1 &
  cases+=("$name")
  case_pids+=($!)
}

men() {
  "$build/tamarisk-eval" -vectors "$1" -similarity "$repo_root/data/wordsim" 2>/dev/null |
    awk '/EN-MEN-TR-3k/ {print $4}'
}

# Trains as on one host: the same options over TCP between the hosts and
# over shared memory on one, MEN within the spread of runs (0.38-0.41 for
# this corpus, model and passes on one host).
quality() {
  local d=$work/quality
  mkdir -p "$d/hosts" "$d/one"
  local args=(-train "$work/kjv.txt" -output v.vec -threads 1 -iter 5 -debug 0)
  hosts_up 4 || return 1
  (cd "$d/hosts" && hosts_mpirun 120 "$bin" "${args[@]}") >"$d/hosts.log" 2>&1
  local status=$?
  hosts_down
  local root=()
  [ "$(id -u)" -eq 0 ] && root=(--allow-run-as-root)
  (cd "$d/one" && timeout -k 5 120 mpirun "${root[@]}" --oversubscribe --bind-to none --mca btl self,vader \
    --mca btl_vader_single_copy_mechanism none -np 4 "$bin" "${args[@]}") >"$d/one.log" 2>&1
  if [ $status -ne 0 ] || [ ! -s "$d/hosts/v.vec" ] || [ ! -s "$d/one/v.vec" ]; then
    fail "a job across hosts trains (status $status)" "$d/hosts.log"
    return
  fi
  local a b
  a=$(men "$d/hosts/v.vec")
  b=$(men "$d/one/v.vec")
  if awk -v a="$a" -v b="$b" 'BEGIN { exit !(a > 0.34 && a > b - 0.04) }'; then
    pass "a job across hosts trains: MEN $a, on one host $b"
  else
    fail "a job across hosts trains: MEN $a, on one host $b" "$d/hosts.log"
  fi
}

# Links delayed by 5 ms each way through wirefilter: the round trip between
# two hosts is about 20 ms (at least 15: its timer may fire a little early,
# 19.8 ms was seen) against 0.05 ms undelayed, and a job still trains and
# finishes.
delayed() {
  local d=$work/delayed
  mkdir -p "$d"
  hosts_up 4 5 || return 1
  local rtt
  rtt=$(ip netns exec "${hosts_prefix}h1" ping -c 3 -i 0.2 10.77.0.2 2>&1 | sed -n 's/.*= \([0-9.]*\)\/.*/\1/p')
  (cd "$d" && hosts_mpirun 120 "$bin" -train "$work/small.txt" -output v.vec -threads 1 -size 20 -iter 20 -debug 0) \
    >"$d/log" 2>&1
  local status=$?
  hosts_down
  if [ $status -eq 0 ] && [ -s "$d/v.vec" ] && awk -v r="${rtt:-0}" 'BEGIN { exit !(r >= 15) }'; then
    pass "links delayed 5 ms: round trip $rtt ms (at least 15), the job finished"
  else
    fail "links delayed 5 ms: round trip ${rtt:-none} ms, status $status" "$d/log"
  fi
}

# fault NAME EXPECT ACTION: a long job on four hosts; ACTION (a function)
# runs 4 s after it started, given the job's pid; the job must end within
# the deadline + 10 s of the fault with status other than 0, a line
# matching EXPECT, and no v.vec. EXPECT "survives": it must end well
# instead, and after the action.
fault() {
  local name=$1 expect=$2 action=$3 iter=${4:-20000} deadline=${5:-$timeout}
  local d=$work/$name
  mkdir -p "$d"
  # One set of hosts made at a time: concurrent `ip netns add` and veth
  # moves into new namespaces sometimes failed.
  { flock 9 && hosts_up 4; } 9>"$work/netns.lock" || return 1
  [ "$action" = die_at_start ] && touch "$hosts_dir/fail-h3"
  local job=("$bin" -train "$work/small.txt" -output v.vec -threads 1 -size 20 -iter "$iter" -debug 0
    -peer-timeout "$deadline")
  [ "$action" = never_starts ] && job=(-np 3 "${job[@]}" : -np 1 sleep 600)
  (cd "$d" && hosts_mpirun 120 "${job[@]}") >"$d/log" 2>&1 &
  local pid=$!
  local t0=$SECONDS
  sleep 4
  local alive=1
  kill -0 $pid 2>/dev/null || alive=0
  local at=$SECONDS
  "$action" $pid
  local back=$SECONDS
  wait $pid
  local status=$? took=$((SECONDS - at))
  hosts_down
  if [ "$expect" = survives ]; then
    if [ $alive -eq 1 ] && [ $status -eq 0 ] && [ -s "$d/v.vec" ] && [ $((SECONDS - t0)) -gt $((back - t0)) ]; then
      pass "$name: survived, finished $((SECONDS - back)) s after the link came back"
    else
      fail "$name: status $status, running at the fault: $alive (the job must outlast the fault)" "$d/log"
    fi
    return
  fi
  if [ $status -ne 0 ] && [ $status -ne 124 ] && [ $took -le $((timeout + 10)) ] && grep -qE "$expect" "$d/log" &&
    [ ! -e "$d/v.vec" ]; then
    local said=
    [ "$expect" != . ] && said=": $(grep -m1 -E "$expect" "$d/log" | cut -c1-110)"
    pass "$name: ended in $took s, status $status$said"
  else
    fail "$name: status $status after $took s (limit $((timeout + 10)) s), message /$expect/, v.vec: $(ls "$d")" "$d/log"
  fi
}

link_down() { hosts_link 2 down; }
link_blip() { hosts_link 2 down; sleep 5; hosts_link 2 up; }
drop_all() { hosts_block 3 drop; }
tcp_reset() { hosts_block 3 reset; }
kill_rank() { local p; for p in $(hosts_rank_pids 4 tamarisk-mpi); do kill -KILL "$p"; done; }
die_at_start() { :; }
never_starts() { :; }
stop_mpirun() { local p; for p in $(hosts_rank_pids 0 mpirun); do kill -TERM "$p"; done; }
stop_job() { stop_mpirun; }
# With a daemon out of reach mpirun waits for it after the first stop signal
# ("abort is already in progress...hit ctrl-c again"): the second ends it.
stop_lost_job() { hosts_link 2 down; sleep 1; stop_mpirun; sleep 2; stop_mpirun; }

# HOSTS_CASES: a regular expression; only the cases whose names match run.
only=${HOSTS_CASES:-.}
wanted() { [[ $1 =~ $only ]]; }
wanted quality && quality >"$work/out.quality" 2>&1
cat "$work/out.quality" 2>/dev/null
wanted delayed && delayed >"$work/out.delayed" 2>&1
cat "$work/out.delayed" 2>/dev/null
wanted link-down && in_background link-down fault link-down "rank 1 did not answer within" link_down
wanted traffic-dropped && in_background traffic-dropped fault traffic-dropped "rank 2 did not answer within" drop_all
wanted tcp-reset && in_background tcp-reset fault tcp-reset "rank 2 did not answer within" tcp_reset
wanted rank-killed && in_background rank-killed fault rank-killed "exited on signal|killed|terminated" kill_rank
wanted daemon-dies-at-start && in_background daemon-dies-at-start fault daemon-dies-at-start "daemon|ORTE|failed" die_at_start
wanted rank-never-starts && in_background rank-never-starts fault rank-never-starts "start-up did not complete" never_starts
wanted sigterm && in_background sigterm fault sigterm "." stop_job
wanted sigterm-host-lost && in_background sigterm-twice-host-lost fault sigterm-twice-host-lost "." stop_lost_job
wanted link-down-5s-and-back && in_background link-down-5s-and-back fault link-down-5s-and-back survives link_blip 5000 $patient

for p in "${case_pids[@]}"; do wait "$p" 2>/dev/null || true; done
for name in "${cases[@]}"; do cat "$work/out.$name"; done
passed=$(cat "$work"/out.* 2>/dev/null | grep -c '^hosts: ok:')
failed=$(cat "$work"/out.* 2>/dev/null | grep -c '^hosts: FAILED:')
echo "hosts: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
