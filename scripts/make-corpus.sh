#!/usr/bin/env bash
# Rebuilds data/kjv.txt, the bundled training corpus, from Debian's copy of
# the King James Bible (packages bible-kjv and bible-kjv-text), and checks
# the result against the committed file.
#
#   bash scripts/make-corpus.sh            regenerate and compare with data/kjv.txt
#   bash scripts/make-corpus.sh FILE       write the corpus to FILE instead
#
# The program `bible` prints the text as chapter headings ("Genesis 1",
# "1 Samuel 3", ...) between empty lines, then verses: a verse starts on a
# line that begins with two spaces and its number, and long verses go on in
# unindented continuation lines. Each verse becomes one line: its lines
# joined, lower-cased, and reduced to its runs of the letters a-z (digits,
# punctuation and apostrophes separate words), joined by single spaces.
# Headings are dropped. The result has 31102 lines, one per verse, Genesis
# 1:1 first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need_packages bible-kjv bible-kjv-text

committed="$repo_root/data/kjv.txt"
target=${1:-}

make_corpus() {
  bible gen1:1-rev22:21 |
    LC_ALL=C awk '
      /^  [0-9]+ / { if (in_verse) print verse; verse = $0; in_verse = 1; next }
      /^$/         { if (in_verse) print verse; in_verse = 0; next }
                   { if (in_verse) verse = verse " " $0 }
      END          { if (in_verse) print verse }' |
    LC_ALL=C tr 'A-Z' 'a-z' |
    LC_ALL=C sed -E 's/[^a-z]+/ /g; s/^ //; s/ $//'
}

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
make_corpus >"$tmp"
lines=$(wc -l <"$tmp")
if [ "$lines" -ne 31102 ]; then
  echo "make-corpus: expected 31102 verses, got $lines" >&2
  exit 1
fi

if [ -n "$target" ]; then
  cp "$tmp" "$target"
  echo "Wrote $target ($lines verses)."
elif cmp -s "$tmp" "$committed"; then
  echo "Regenerated corpus is identical to data/kjv.txt ($lines verses)."
else
  echo "make-corpus: the regenerated corpus differs from data/kjv.txt:" >&2
  cmp "$tmp" "$committed" >&2 || true
  exit 1
fi
