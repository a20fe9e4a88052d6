#!/usr/bin/env bash
# Byte-identity of one-thread runs: trains with two builds of tamarisk on the
# same inputs over a table of configurations and compares every file written
# and the standard output (speeds and times masked). One thread makes a run
# deterministic, so any difference is a change in behaviour.
#
#   bash bench/identity.sh OLD_TAMARISK NEW_TAMARISK [CORPUS]
#   NEW_MPI=path/tamarisk-mpi bash bench/identity.sh OLD NEW   # also -np 1 against OLD
#
# CORPUS defaults to the first 1.5 MB of data/kjv.txt. Exits 1 on the first
# configuration whose outputs differ, naming it and the file.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
# Resolved before the script changes directory.
[ -z "${NEW_MPI:-}" ] || NEW_MPI=$(realpath "$NEW_MPI")
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
[ -z "${KEEP:-}" ] || echo "work files kept in $work"
if [ $# -ge 3 ]; then cp "$3" "$work/corpus.txt"; else head -c 1500000 "$here/data/kjv.txt" >"$work/corpus.txt"; fi
cd "$work"

# Knowledge files made from the corpus's own words, deterministically: pairs
# of words close in frequency rank as synonyms, far apart as antonyms, and
# triplets over three relations; a few lines name unknown words.
"$old" -train corpus.txt -save-vocab vocab.txt -min-count 5 -threads 1 >/dev/null
awk 'NR > 1 { w[NR] = $1 } END {
  for (i = 3; i < NR - 1; i += 3) print w[i] "\t" w[i + 1] > "syn.txt"
  for (i = 2; i < NR / 2; i += 5) print w[i] "\t" w[NR - i] > "ant.txt"
  split("hypernym part_of similar", r, " ")
  for (i = 2; i < NR - 7; i += 4) print w[i] "\t" r[i % 3 + 1] "\t" w[i + 7] > "tri.txt"
  print "zzunknown\tfoo" >> "syn.txt"; print "qqq\tpart_of\tzzz" >> "tri.txt"
}' vocab.txt
# Repeated lines weight their pairs: each repeat is stored and trained again.
{ cat syn.txt; head -n 20 syn.txt; head -n 5 syn.txt; } >synrep.txt
{ cat tri.txt; head -n 10 tri.txt; } >trirep.txt

configs=(
  "cbow|-size 50"
  "skipgram|-cbow 0 -size 50"
  "hs|-hs 1 -negative 0 -size 40"
  "hs-neg3|-hs 1 -negative 3 -size 40"
  "neg12|-negative 12 -size 30"
  "neg32|-negative 32 -size 30 -cbow 0"
  "neg40|-negative 40 -size 30"
  "neg0-sg-hs|-negative 0 -hs 1 -cbow 0 -size 30"
  "knowledge|-synonym syn.txt -antonym ant.txt -triplet tri.txt -size 50"
  "knowledge-sg|-cbow 0 -synonym syn.txt -antonym ant.txt -triplet tri.txt -size 40 -save-relation-output rel-out.txt"
  "knowledge-hs|-hs 1 -negative 0 -synonym syn.txt -triplet tri.txt -size 30"
  "read-vocab|-read-vocab vocab.txt -size 40"
  "save-vocab|-save-vocab saved.txt -size 40 -min-count 3"
  "classes|-classes 20 -size 30"
  "classes-knowledge|-classes 10 -size 30 -triplet tri.txt"
  "binary|-binary 1 -size 37"
  "sample0|-sample 0 -size 50"
  "size37|-size 37 -window 3 -alpha 0.04"
  "window8-sample|-window 8 -sample 1e-4 -min-count 2 -size 20"
  "iter3|-iter 3 -size 20 -negative 2"
  "knowledge-repeated|-synonym synrep.txt -antonym ant.txt -triplet trirep.txt -size 40"
  "knowledge-repeated-sg|-cbow 0 -synonym synrep.txt -triplet trirep.txt -size 30"
  # Neither -output nor -save-vocab: the vocabulary statistics alone.
  "stats-only|-size 40"
  "stats-only-knowledge|-synonym syn.txt -triplet tri.txt"
)

mask() { sed -e 's/Words\/thread\/sec: *[0-9.]*k/Words\/thread\/sec: _/g' -e 's/Time: [0-9.]* s/Time: _ s/' "$@"; }

run_one() {  # DIR OPTIONS... (the program in the array cmd)
  local dir=$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && for f in ../*.txt; do ln -sf "$f" .; done
   local out=(-output out.vec)
   case $dir in *stats-only*) out=() ;; esac
   "${cmd[@]}" -train corpus.txt "${out[@]}" -threads 1 -iter 1 -min-count 5 "$@" >stdout.raw 2>stderr.txt || echo "status $?" >>stdout.raw
   mask stdout.raw >stdout.txt && rm stdout.raw)
}

failed=0
compare() {  # NAME DIR_A DIR_B
  local name=$1 a=$2 b=$3 f
  for f in $(cd "$a" && find . -type f ! -name stderr.txt ! -type l | sort); do
    if ! cmp -s "$a/$f" "$b/$f"; then
      echo "DIFFER: $name: $f" >&2
      failed=1
    fi
  done
  [ "$(cd "$a" && find . -type f | sort)" = "$(cd "$b" && find . -type f | sort)" ] || { echo "DIFFER: $name: file sets" >&2; failed=1; }
}

for c in "${configs[@]}"; do
  name=${c%%|*}
  read -r -a opts <<<"${c#*|}"
  cmd=("$old"); run_one "old-$name" "${opts[@]}"
  cmd=("$new"); run_one "new-$name" "${opts[@]}"
  compare "$name" "old-$name" "new-$name"
  if [ -n "${NEW_MPI:-}" ]; then
    cmd=(mpirun --allow-run-as-root --oversubscribe -np 1 "$NEW_MPI")
    run_one "mpi-$name" "${opts[@]}"
    compare "$name (tamarisk-mpi -np 1)" "old-$name" "mpi-$name"
  fi
  echo "$name: $( [ $failed = 0 ] && echo identical || echo DIFFERENT )"
done
[ $failed = 0 ] && echo "All ${#configs[@]} configurations byte-identical"
exit $failed
