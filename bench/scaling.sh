#!/usr/bin/env bash
# How training scales with threads: one pass (-iter 1) of CBOW and of
# skip-gram on a synthetic corpus (default 10M tokens over 100k words) at
# 1, 2, 4, 8, 12 threads and all cores, for this build and another one side
# by side (runs alternate between the two), and Debian's fasttext with the
# same settings where it is installed.
#
#   bash bench/scaling.sh
#   OTHER=/path/to/older/tamarisk CORPUS=english.txt bash bench/scaling.sh
#
# Each tamarisk run is `tamarisk -train C -output V -iter 1 -threads T
# -debug 2` (skip-gram adds -cbow 0); its phases are taken from when its
# standard output lines appear:
#   count  - start to the vocabulary statistics (counting, sorting)
#   setup  - to the first progress line (knowledge files, matrices,
#            sampling table, Huffman tree, threads started)
#   pass   - first to last progress line: the training pass
#   output - last progress line to the end (vector and theta files)
# Reported: medians over RUNS runs and their range (min-max) of the whole
# run and of the pass, and the speed-up of each over one thread.
#
# Environment: TOKENS (10000000), VOCAB (100000), SEED (1), CORPUS (a corpus
# file to use instead of the synthetic one), THREADS ("1 2 4 8 12 all"),
# MODES ("cbow sg"), RUNS (3), OTHER (the build to compare with, default
# /work/ref/build/tamarisk if present; "none" skips it), FASTTEXT (1; 0
# skips it), FT_THREADS (threads for fasttext, default "1 12 all"),
# WORK (/tmp/tamarisk-bench).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

tokens=${TOKENS:-10000000}
vocab_words=${VOCAB:-100000}
seed=${SEED:-1}
runs=${RUNS:-3}
modes=${MODES:-"cbow sg"}
threads_list=${THREADS:-"1 2 4 8 12 all"}
ft_threads=${FT_THREADS:-"1 12 all"}
with_fasttext=${FASTTEXT:-1}
work=${WORK:-/tmp/tamarisk-bench}
other=${OTHER:-}
if [ -z "$other" ] && [ -x /work/ref/build/tamarisk ]; then other=/work/ref/build/tamarisk; fi
[ "$other" = none ] && other=

need_packages time python3
[ "$with_fasttext" = 1 ] && ! command -v fasttext >/dev/null && with_fasttext=0
if [ -n "${CORPUS:-}" ]; then
  build="$repo_root/build-bench"
  build_tools
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$jobs" --target tamarisk >/dev/null
  corpus=$CORPUS
  mkdir -p "$work"
else
  source "$(dirname "${BASH_SOURCE[0]}")/corpus.sh"
fi
new="$build/tamarisk"
cat "$corpus" >/dev/null

# phases CMD...: runs a tamarisk command and prints "total count setup pass
# output" in seconds.
phases() {
  python3 - "$@" <<'EOF'
import os, subprocess, sys, time
t0 = time.time()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
first = last = counted = None
tail = b''
while True:
    b = os.read(p.stdout.fileno(), 65536)
    if not b:
        break
    now = time.time() - t0
    tail = (tail + b)[-4096:]
    if counted is None and b'Words in train file' in tail:
        counted = now
    if b'Alpha:' in b:
        first = now if first is None else first
        last = now
if p.wait() != 0:
    sys.exit('failed: ' + ' '.join(sys.argv[1:]))
total = time.time() - t0
counted = total if counted is None else counted
first = counted if first is None else first
last = first if last is None else last
print('%.3f %.3f %.3f %.3f %.3f' % (total, counted, first - counted, last - first, total - last))
EOF
}

# wall CMD...: wall seconds of a command, output discarded.
wall() {
  /usr/bin/time -f %e -o "$work/wall.time" "$@" >/dev/null 2>&1
  cat "$work/wall.time"
}

# median and range of the numbers on standard input: "median min max".
stats() {
  sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                   printf "%.2f %.2f %.2f\n", m, v[1], v[NR] }'
}

echo "Corpus: $corpus, $(stat -c %s "$corpus") bytes"
echo "Machine: $jobs cores, $(lscpu 2>/dev/null | awk -F': +' '/Model name/ {print $2; exit}'); load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "new: $new"
[ -n "$other" ] && echo "old: $other"
echo "Medians of $runs runs (range); speed-up = one thread's median / this median"
builds="new"
[ -n "$other" ] && builds="new old"

for mode in $modes; do
  mode_args=()
  [ "$mode" = sg ] && mode_args=(-cbow 0)
  declare -A total_med=() pass_med=()
  echo
  printf "%-4s %-4s %7s %7s %-13s %7s %-13s %6s %6s %6s %7s %6s\n" "$mode" build threads "whole s" "(range)" "pass s" \
    "(range)" count setup output "x whole" "x pass"
  for t in $threads_list; do
    threads=$t
    [ "$t" = all ] && threads=$jobs
    for b in $builds; do : >"$work/phases-$b"; done
    for r in $(seq 1 "$runs"); do
      for b in $builds; do
        bin=$new
        [ "$b" = old ] && bin=$other
        phases "$bin" -train "$corpus" -output "$work/scaling.vec" -iter 1 -threads "$threads" -debug 2 \
          "${mode_args[@]}" >>"$work/phases-$b"
      done
    done
    for b in $builds; do
      f="$work/phases-$b"
      read -r tm tlo thi < <(cut -d' ' -f1 "$f" | stats)
      read -r pm plo phi < <(cut -d' ' -f4 "$f" | stats)
      read -r cm _ _ < <(cut -d' ' -f2 "$f" | stats)
      read -r sm _ _ < <(cut -d' ' -f3 "$f" | stats)
      read -r om _ _ < <(cut -d' ' -f5 "$f" | stats)
      [ "$t" = "$(echo "$threads_list" | awk '{print $1}')" ] && total_med[$b]=$tm && pass_med[$b]=$pm
      awk -v m="$mode" -v b="$b" -v t="$threads" -v tm="$tm" -v tr="($tlo-$thi)" -v pm="$pm" -v pr="($plo-$phi)" \
        -v c="$cm" -v s="$sm" -v o="$om" -v t1="${total_med[$b]}" -v p1="${pass_med[$b]}" \
        'BEGIN { printf "%-4s %-4s %7d %7.2f %-13s %7.2f %-13s %6.2f %6.2f %6.2f %7.2f %6.2f\n",
                 m, b, t, tm, tr, pm, pr, c, s, o, t1 / tm, p1 / pm }'
    done
  done
  if [ "$with_fasttext" = 1 ]; then
    ft_mode=cbow
    lr=0.05
    if [ "$mode" = sg ]; then
      ft_mode=skipgram
      lr=0.025
    fi
    for t in $ft_threads; do
      threads=$t
      [ "$t" = all ] && threads=$jobs
      ft=$(wall fasttext "$ft_mode" -input "$corpus" -output "$work/scaling-ft" -minn 0 -maxn 0 -dim 100 -ws 5 \
        -neg 5 -epoch 1 -minCount 5 -t 1e-3 -lr "$lr" -thread "$threads")
      phases "$new" -train "$corpus" -output "$work/scaling.vec" -iter 1 -threads "$threads" -debug 2 \
        "${mode_args[@]}" >"$work/phases-ft"
      awk -v m="$mode" -v t="$threads" -v f="$ft" -v n="$(cut -d' ' -f1 "$work/phases-ft")" \
        'BEGIN { printf "%-4s fasttext %3d threads: %7.2f s whole run; new %.2f s: %.2fx faster\n", m, t, f, n, f / n }'
    done
  fi
done
echo
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$work/scaling.vec" "$work/scaling.vec.theta" "$work/scaling-ft.bin" "$work/scaling-ft.vec"
