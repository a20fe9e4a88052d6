#!/usr/bin/env bash
# Cost of a corpus that is copied before training (-train -): GIB gibibytes
# of text piped into `tamarisk -train - -read-vocab V -save-vocab V2`, which
# only measures the corpus, so the time is the copy's (removal included),
# beside `cat > file` of the same pipe on the same disk; and the peak
# resident set of the trainer, which must not grow with the size.
#
#   bash bench/spool.sh
#
# Environment: SIZES (gibibytes, default "2 8"), REPEAT (2), WORK (the
# directory of the files, default /tmp/tamarisk-bench; it needs the largest
# size free plus 256 MiB), TAMARISK (the program, default a release build of
# this tree in build-bench/).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

sizes=${SIZES:-2 8}
repeat=${REPEAT:-2}
work=${WORK:-/tmp/tamarisk-bench}
if [ -z "${TAMARISK:-}" ]; then
  build="$repo_root/build-bench"
  build_tools
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$jobs" --target tamarisk >/dev/null
  TAMARISK="$build/tamarisk"
fi
mkdir -p "$work"
# A line of the bundled corpus, repeated: text as fast as a pipe carries it.
line=$(head -c 3000 "$repo_root/data/kjv.txt" | tr '\n' ' ')
printf 'a 1\nb 1\n' >"$work/spool-bench.voc"

for g in $sizes; do
  n=$((g * 1024 * 1024 * 1024))
  for ((r = 1; r <= repeat; r++)); do
    sync
    /usr/bin/time -f "cat > file  ${g} GiB: %e s, peak %M KB" \
      bash -c "yes '$line' | head -c $n | cat > '$work/spool-bench.txt'"
    rm -f "$work/spool-bench.txt"
    sync
    yes "$line" | head -c "$n" | /usr/bin/time -f "tamarisk -   ${g} GiB: %e s, peak %M KB" \
      "$TAMARISK" -train - -read-vocab "$work/spool-bench.voc" -min-count 1 -save-vocab "$work/spool-bench.voc2" \
      -debug 0 -spool-dir "$work" >/dev/null
  done
done
rm -f "$work/spool-bench.voc" "$work/spool-bench.voc2"
