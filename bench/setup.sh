#!/bin/sh
# Time and peak memory of the set-up stages on a large vocabulary: a
# vocabulary file of WORDS words with Zipf-like counts (word i has
# 100,000,000 / i occurrences), read with -read-vocab, and -threads 0 so that
# no training runs.
#
#   bench/setup.sh [build dir] [words]      (defaults: build, 1000000)
#
# The build dir must be configured with -DTAMARISK_BENCH=ON (setup_bench).
#
# Needs /usr/bin/time (Debian package "time").
set -eu

build=$(cd "${1:-build}" && pwd)
words=${2:-1000000}
bin="$build/tamarisk"
stages="$build/bench/setup_bench"
work=$(mktemp -d /tmp/tamarisk-setup-XXXXXX)
trap 'rm -rf "$work"' EXIT

awk -v n="$words" 'BEGIN { for (i = 1; i <= n; i++) printf "w%d %d\n", i, int(100000000 / i) }' > "$work/vocab.txt"
# Only its size is used (for the workers' shares).
printf 'w1 w2 w3 w1 w2\n' > "$work/train.txt"
echo "vocabulary file: $words words, $(wc -c < "$work/vocab.txt") bytes"

measure() {
  label=$1
  shift
  /usr/bin/time -v "$@" > "$work/out.txt" 2> "$work/time.txt" || { cat "$work/out.txt" "$work/time.txt"; exit 1; }
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  user=$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")
  sys=$(sed -n 's/.*System time (seconds): //p' "$work/time.txt")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  printf '%-44s wall %8s  user %6s  sys %6s  peak RSS %6d MiB\n' "$label" "$wall" "$user" "$sys" $((rss / 1024))
}

cd "$work"
measure "vocabulary only (no -output)" \
  "$bin" -train train.txt -read-vocab vocab.txt -debug 0
measure "full set-up + vector files, -size 100" \
  "$bin" -train train.txt -read-vocab vocab.txt -output vec.txt -threads 0 -debug 0
ls -l vec.txt vec.txt.theta | awk '{ printf "  %s: %d bytes\n", $NF, $5 }'
rm -f vec.txt vec.txt.theta
measure "full set-up + vector files, -size 10" \
  "$bin" -train train.txt -read-vocab vocab.txt -output vec.txt -size 10 -threads 0 -debug 0
measure "full set-up, -size 100, -negative 0 -hs 1" \
  "$bin" -train train.txt -read-vocab vocab.txt -output vec.txt -negative 0 -hs 1 -threads 0 -debug 0
rm -f vec.txt vec.txt.theta

if [ -x "$stages" ]; then
  echo "stages one by one (setup_bench, -size 100):"
  "$stages" vocab.txt train.txt 100 vec.txt
fi
