#!/usr/bin/env bash
# Plain CBOW (or skip-gram) beside the peer's (Debian's fasttext run as a black box,
# without subwords, -minCount 5 as tamarisk's default), each setting run
# RUNS times, five passes, Spearman's rho of tamarisk-eval -similarity
# data/wordsim, then the mean and spread (max - min) of each setting.
#
#   bash bench/cbow-gap.sh BUILD_DIR CORPUS [WORK_DIR]
#
# Environment: MODEL (cbow, or sg for skip-gram on both sides: fasttext
# skipgram and -cbow 0), THREADS (of every training, default 6; the runs go
# one at a time), RUNS (3), CONFIGS (the names of the settings to run, default all
# of the list below), EXTRA (more tamarisk options to try, as one string,
# run as the setting "extra"). The settings alternate within each run, so
# that a busy machine's load falls on all of them alike. Installs fasttext
# when root.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(realpath "$1")
corpus=$(realpath "$2")
work=${3:-$(mktemp -d)}
threads=${THREADS:-6}
runs=${RUNS:-3}
case ${MODEL:-cbow} in
  cbow) peer_mode=cbow cbow=1 ;;
  sg) peer_mode=skipgram cbow=0 ;;
  *) echo "MODEL is cbow or sg" >&2; exit 1 ;;
esac
mkdir -p "$work"
cd "$work"
command -v fasttext >/dev/null || { [ "$(id -u)" = 0 ] && apt-get install -y fasttext >/dev/null; }

# name|program|options: the program is "peer" (fasttext) or "tamarisk".
settings=(
  "peer|peer|"
  "peer -lrUpdateRate 10000|peer|-lrUpdateRate 10000"
  "peer -neg 10|peer|-neg 10"
  "peer -lr 0.1|peer|-lr 0.1"
  "tamarisk|tamarisk|"
  "tamarisk -sample 1e-4|tamarisk|-sample 1e-4"
  "-sample 1e-4 -negative 10|tamarisk|-sample 1e-4 -negative 10"
  "-sample 1e-4 -alpha 0.1|tamarisk|-sample 1e-4 -alpha 0.1"
  "-sample 1e-4 -alpha 0.025|tamarisk|-sample 1e-4 -alpha 0.025"
  "-sample 1e-4 -window 8|tamarisk|-sample 1e-4 -window 8"
  "-sample 1e-4 -alpha 0.05|tamarisk|-sample 1e-4 -alpha 0.05"
  "-sample 1e-4 -noise-power 0.5|tamarisk|-sample 1e-4 -noise-power 0.5"
  "-sample 1e-4 -init-scale 2|tamarisk|-sample 1e-4 -init-scale 2"
  "-sample 1e-4 -init-scale 2 -noise-power 0.5|tamarisk|-sample 1e-4 -init-scale 2 -noise-power 0.5"
)
[ -n "${EXTRA:-}" ] && settings+=("extra|tamarisk|$EXTRA")
# File names from setting names, "./" first as some begin with "-".
slug() { echo "./$1" | tr -c 'a-zA-Z0-9.+/\n' '-'; }

for r in $(seq "$runs"); do
  for s in "${settings[@]}"; do
    name=${s%%|*} rest=${s#*|}
    prog=${rest%%|*} opts=${rest#*|}
    [ -n "${CONFIGS:-}" ] && ! grep -qxF -e "$name" <<<"$CONFIGS" && continue
    out=$(slug "$name")-$r
    [ -s "$out.eval" ] && continue
    # shellcheck disable=SC2086
    if [ "$prog" = peer ]; then
      fasttext "$peer_mode" -input "$corpus" -output "$out" -minn 0 -maxn 0 -minCount 5 -thread "$threads" -verbose 0 $opts
      rm -f "$out.bin"
    else
      "$bin/tamarisk" -train "$corpus" -output "$out.vec" -cbow "$cbow" -threads "$threads" -debug 0 $opts >/dev/null
    fi
    "$bin/tamarisk-eval" -vectors "$out.vec" -similarity "$here/data/wordsim" -threads 4 2>/dev/null >"$out.eval.tmp"
    mv "$out.eval.tmp" "$out.eval"
    rm -f "$out.vec" "$out.vec.theta"
  done
done

echo "# ${MODEL:-cbow}: $runs runs of each at $threads threads; mean ± spread (max - min)"
printf '%-30s %13s %13s %13s %13s %13s\n' setting MEN WS-353 WS-SIM WS-REL RW
for s in "${settings[@]}"; do
  name=${s%%|*}
  files=()
  for r in $(seq "$runs"); do
    f=$(slug "$name")-$r.eval
    [ -s "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -eq 0 ] && continue
  awk -v name="$name" '
    /^EN-/ { v[FILENAME, $1] = $NF; f[FILENAME] }
    END {
      line = sprintf("%-30s", name)
      split("EN-MEN-TR-3k EN-WS-353-ALL EN-WS-353-SIM EN-WS-353-REL EN-RW-STANFORD", k, " ")
      for (j = 1; j <= 5; j++) {
        lo = 1e9; hi = -1e9; sum = 0; n = 0
        for (x in f) { y = v[x, k[j]]; sum += y; n++; if (y < lo) lo = y; if (y > hi) hi = y }
        line = line sprintf(" %6.3f±%.3f", sum / n, hi - lo)
      }
      print line
    }' "${files[@]}"
done
