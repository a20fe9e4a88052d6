#!/usr/bin/env bash
# Ranks on emulated hosts (scripts/mpi-hosts.sh: network namespaces on a
# bridge, TCP only) at several link delays: for each, RUNS runs of
# tamarisk-mpi, one rank of 3 threads per host, on the bundled corpus with
# 5 passes, and per run the round trip between two hosts measured while it
# trains, its wall time, training words/s, rounds, final round and MEN rho
# (tamarisk-eval -similarity data/wordsim). Needs root.
#
#   bash bench/mpi-hosts.sh
#   DELAYS="0 1 10 10+5" RUNS=5 BIN=/tmp/old/tamarisk-mpi bash bench/mpi-hosts.sh
#
# Environment: HOSTS (default 4), THREADS (per rank, default 3), DELAYS
# (ms per link, default "0 1 10"; 0 = no delay stage at all), RUNS
# (default 3), BIN (the tamarisk-mpi to run, default this tree's release
# build), EXTRA (more options for every run), COPIES (the corpus this many
# times over, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
source "$repo_root/scripts/mpi-hosts.sh"

hosts=${HOSTS:-4}
threads=${THREADS:-3}
delays=${DELAYS:-"0 1 10"}
runs=${RUNS:-3}
bin=$(realpath "${BIN:-$repo_root/build/release/tamarisk-mpi}")
eval_bin=$repo_root/build/release/tamarisk-eval
extra=${EXTRA:-}
copies=${COPIES:-1}

need_packages iproute2 util-linux openmpi-bin vde-switch vde-wirefilter iputils-ping
work=$(mktemp -d /tmp/tamarisk-hosts-bench.XXXXXX)
trap 'hosts_down; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$copies"); do cat "$repo_root/data/kjv.txt"; done >"$work/corpus.txt"

printf '%-8s %-10s %7s %10s %7s %8s %7s\n' delay "rtt ms" "wall s" "words/s" rounds "final s" MEN
for d in $delays; do
  delay=$d
  [ "$d" = 0 ] && delay=
  for r in $(seq "$runs"); do
    hosts_up "$hosts" "$delay"
    cd "$work"
    # The round trip while the ranks train (it grows with the load).
    ip netns exec "${hosts_prefix}h1" sh -c 'sleep 0.3; ping -c 5 -i 0.2 10.77.0.2' >"$work/ping" 2>&1 &
    pinger=$!
    # shellcheck disable=SC2086
    hosts_mpirun 600 "$bin" -train corpus.txt -output v.vec -threads "$threads" -iter 5 -debug 2 $extra \
      >"$work/out" 2>"$work/err" || { echo "run failed:"; tail -5 "$work/err"; exit 1; }
    wait $pinger || true
    hosts_down
    rtt=$(sed -n 's/.*= [0-9.]*\/\([0-9.]*\)\/.*/\1/p' "$work/ping")
    summary=$(grep 'ranks x' "$work/err")
    wall=$(sed -n 's/.*Time: \([0-9.]*\) s.*/\1/p' "$work/out" | tail -1)
    speed=$(sed -n 's/.*training [0-9.]* s (\([0-9]*\) words\/s.*/\1/p' <<<"$summary")
    rounds=$(sed -n 's/.*; \([0-9]*\) averagings.*/\1/p' <<<"$summary")
    final=$(sed -n 's/.* \([0-9.]*\) s final averaging.*/\1/p' <<<"$summary")
    men=$("$eval_bin" -vectors v.vec -similarity "$repo_root/data/wordsim" 2>/dev/null | awk '/EN-MEN-TR-3k/ {print $4}')
    printf '%-8s %-10s %7s %10s %7s %8s %7s\n' "$d" "${rtt:--}" "$wall" "$speed" "$rounds" "$final" "$men"
  done
done
