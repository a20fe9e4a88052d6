#!/usr/bin/env bash
# Quality of vectors trained on differently prepared corpora: each corpus
# is trained RUNS times with the trainer's defaults (CBOW, size 100, 5
# passes) and scored with tamarisk-eval on data/wordsim; the table gives,
# per corpus, the median Spearman rho of each set and the pairs covered.
#
#   bash bench/prepare-quality.sh CORPUS...
#
# Environment: RUNS (default 3), THREADS (default 8), BUILD (build
# directory, default build/rel, built when missing), WORK (directory for
# the vectors, default /tmp/tamarisk-prepare-quality).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

[ $# -gt 0 ] || { echo "usage: bash bench/prepare-quality.sh CORPUS..." >&2; exit 1; }
runs=${RUNS:-3}
threads=${THREADS:-8}
build=${BUILD:-$repo_root/build/rel}
work=${WORK:-/tmp/tamarisk-prepare-quality}
eval_binary=$(find "$build" -name tamarisk-eval -type f -perm -u+x 2>/dev/null | head -n 1)
if [ ! -x "$build/tamarisk" ] || [ -z "$eval_binary" ]; then
  build_tools
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$jobs" --target tamarisk tamarisk-eval >/dev/null
  eval_binary=$(find "$build" -name tamarisk-eval -type f -perm -u+x | head -n 1)
fi
mkdir -p "$work"

for corpus in "$@"; do
  name=$(basename "$corpus")
  for run in $(seq "$runs"); do
    vec="$work/$name.$run.vec"
    "$build/tamarisk" -train "$corpus" -output "$vec" -threads "$threads" >/dev/null
    "$eval_binary" -vectors "$vec" -similarity "$repo_root/data/wordsim" 2>/dev/null |
      awk -v c="$name" -v r="$run" '$1 ~ /^EN-/ { print c, r, $1, $3, $4 }'
    rm -f "$vec" "$vec.theta"
  done
done >"$work/scores.txt"

# Medians over the runs, one row per corpus.
awk '{ key = $1 SUBSEP $3; v[key] = v[key] " " $5; cov[key] = $4; sets[$3] = 1; corp[$1] = 1; order[++n] = $1 }
END {
  ns = 0; for (s in sets) set[++ns] = s
  for (i = 1; i <= ns; i++) for (j = i + 1; j <= ns; j++) if (set[j] < set[i]) { t = set[i]; set[i] = set[j]; set[j] = t }
  printf "%-28s", "corpus"; for (i = 1; i <= ns; i++) printf " %16s", substr(set[i], 4); printf "\n"
  for (k = 1; k <= n; k++) {
    c = order[k]; if (done[c]++) continue
    printf "%-28s", c
    for (i = 1; i <= ns; i++) {
      m = split(substr(v[c SUBSEP set[i]], 2), a, " ")
      for (x = 1; x <= m; x++) for (y = x + 1; y <= m; y++) if (a[y] < a[x]) { t = a[x]; a[x] = a[y]; a[y] = t }
      printf " %8.3f (%5d)", a[int((m + 1) / 2)], cov[c SUBSEP set[i]]
    }
    printf "\n"
  }
}' "$work/scores.txt"
