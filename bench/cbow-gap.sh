#!/usr/bin/env bash
# Plain CBOW beside the peer's CBOW (Debian's fasttext, without subwords,
# at its own defaults), and tamarisk with the peer's sampling threshold:
# five passes at 12 threads, each run twice, Spearman's rho of
# tamarisk-eval -similarity data/wordsim.
#
#   bash bench/cbow-gap.sh BUILD_DIR CORPUS [WORK_DIR]
#
# Environment: EXTRA (more tamarisk options to try, as one string, each
# run labelled by it). Installs fasttext when root.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(realpath "$1")
corpus=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
command -v fasttext >/dev/null || { [ "$(id -u)" = 0 ] && apt-get install -y fasttext >/dev/null; }
ev() {
  "$bin/tamarisk-eval" -vectors "$2" -similarity "$here/data/wordsim" -threads 4 2>/dev/null |
    awk -v n="$1" '/^EN-/ { r[$1] = $NF } END {
      printf "%-28s MEN %s  WS-353 %s  WS-SIM %s  WS-REL %s  RW %s\n", n, r["EN-MEN-TR-3k"], r["EN-WS-353-ALL"],
        r["EN-WS-353-SIM"], r["EN-WS-353-REL"], r["EN-RW-STANFORD"] }'
}
for r in 1 2; do
  fasttext cbow -input "$corpus" -output "peer-$r" -minn 0 -maxn 0 -thread 12 -verbose 0
  rm -f "peer-$r.bin"
  ev "peer run $r" "peer-$r.vec"
  "$bin/tamarisk" -train "$corpus" -output "plain-$r.vec" -threads 12 -debug 0 >/dev/null
  ev "tamarisk run $r" "plain-$r.vec"
  "$bin/tamarisk" -train "$corpus" -output "s4-$r.vec" -threads 12 -debug 0 -sample 1e-4 >/dev/null
  ev "tamarisk -sample 1e-4 run $r" "s4-$r.vec"
  if [ -n "${EXTRA:-}" ]; then
    # shellcheck disable=SC2086
    "$bin/tamarisk" -train "$corpus" -output "extra-$r.vec" -threads 12 -debug 0 $EXTRA >/dev/null
    ev "tamarisk $EXTRA run $r" "extra-$r.vec"
  fi
done
