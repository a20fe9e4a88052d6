#!/usr/bin/env bash
# Quality of ranks against threads on the bundled corpus: the same default
# settings and the same words trained by one process with R threads and by
# R ranks of one thread each, several runs of each (threads and ranks make
# every run a little different), scored by tamarisk-eval on the
# word-similarity sets in data/wordsim (Spearman's rho; on this corpus only
# MEN, 530 pairs covered, and WordSim-353, 48, cover enough pairs to say
# much). Besides the default run of tamarisk-mpi (-combine weighted),
# variants:
#   - -combine mean, which multiplies the starting rate by the number of
#     ranks (up to 4), and the same at the starting rate of one process
#     (-alpha 0.05 / R, which it scales back to 0.05);
#   - the weighted combination at R times the starting rate;
#   - other -sync-words values, for both combinations.
# For tamarisk-mpi each line also shows the number of averaging rounds of
# each run (they depend on how fast a round is, see the pause in README).
#
#   bash bench/mpi-quality.sh
#
# Environment: RUNS (runs per variant, default 5), RANKS (default 4),
# SYNCS (-sync-words variants, default "20000 200000"), WORK (default
# /tmp/tamarisk-bench).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

runs=${RUNS:-5}
ranks=${RANKS:-4}
syncs=${SYNCS:-"20000 200000"}
work=${WORK:-/tmp/tamarisk-bench}
corpus="$repo_root/data/kjv.txt"
build="$repo_root/build-bench"

need_packages openmpi-bin libopenmpi-dev libeigen3-dev
build_tools
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target tamarisk tamarisk-mpi tamarisk-eval >/dev/null
out="$work/quality-$$"
mkdir -p "$out"

mpirun_cmd=(mpirun --oversubscribe --bind-to none --mca btl self,vader)
[ "$(id -u)" -eq 0 ] && mpirun_cmd+=(--allow-run-as-root)

# score VECTORS: "MEN WS353" rho values.
score() {
  "$build/tamarisk-eval" -vectors "$1" -similarity "$repo_root/data/wordsim" 2>/dev/null |
    awk '$1 == "EN-MEN-TR-3k" { men = $4 } $1 == "EN-WS-353-ALL" { ws = $4 } END { print men, ws }'
}

# variant NAME COMMAND...: runs the command $runs times (writing $out/v.vec)
# and prints each run's scores, their mean and standard deviation, and the
# averaging rounds of each run (from tamarisk-mpi's -debug 2 summary).
variant() {
  local name=$1 scores="" rounds=""
  shift
  for ((n = 1; n <= runs; n++)); do
    "$@" >/dev/null 2>"$out/err"
    rounds+=" $(awk '/^tamarisk-mpi:/ { for (i = 2; i <= NF; i++) if ($i == "averagings") print $(i - 1) }' "$out/err")"
    scores+="$(score "$out/v.vec")"$'\n'
  done
  printf '%s' "$scores" | awk -v name="$name" -v rounds="$rounds" '
    { men[NR] = $1; ws[NR] = $2; sm += $1; sw += $2 }
    END {
      n = NR; mm = sm / n; mw = sw / n
      for (i = 1; i <= n; i++) { dm += (men[i] - mm) ^ 2; dw += (ws[i] - mw) ^ 2 }
      list = ""; for (i = 1; i <= n; i++) list = list sprintf(" %.3f", men[i])
      if (rounds ~ /[0-9]/) list = list "   rounds:" rounds
      printf "%-48s MEN %.3f +- %.3f  WS-353 %.3f +- %.3f   MEN runs:%s\n", name, mm, sqrt(dm / (n - 1)), mw,
             sqrt(dw / (n - 1)), list
    }'
}

echo "Corpus: $corpus; default settings; $runs runs each; load $(cut -d' ' -f1-3 /proc/loadavg)"
variant "tamarisk -threads $ranks" "$build/tamarisk" -train "$corpus" -output "$out/v.vec" -threads "$ranks"
scale=$(awk -v r="$ranks" 'BEGIN { print r < 4 ? r : 4 }')
mpi=("${mpirun_cmd[@]}" -np "$ranks" "$build/tamarisk-mpi" -train "$corpus" -output "$out/v.vec" -threads 1 -debug 2)
variant "tamarisk-mpi ${ranks}x1 (weighted)" "${mpi[@]}"
variant "tamarisk-mpi ${ranks}x1 weighted, rate x$scale" "${mpi[@]}" -alpha "$(awk -v s="$scale" 'BEGIN { print 0.05 * s }')"
variant "tamarisk-mpi ${ranks}x1 -combine mean (rate x$scale)" "${mpi[@]}" -combine mean
variant "tamarisk-mpi ${ranks}x1 -combine mean, rate of one process" "${mpi[@]}" -combine mean \
  -alpha "$(awk -v s="$scale" 'BEGIN { printf "%g", 0.05 / s }')"
for s in $syncs; do
  variant "tamarisk-mpi ${ranks}x1 -sync-words $s" "${mpi[@]}" -sync-words "$s"
  variant "tamarisk-mpi ${ranks}x1 -combine mean -sync-words $s" "${mpi[@]}" -combine mean -sync-words "$s"
done
rm -rf "$out"
