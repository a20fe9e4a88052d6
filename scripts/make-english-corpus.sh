#!/usr/bin/env bash
# Builds a general English corpus of over ten million words from Debian text
# packages, for measurements that the 0.8M words of data/kjv.txt are too
# small for. The corpus is not part of the repository: it is written to the
# given file (default: work/english.txt under the repository root).
#
#   bash scripts/make-english-corpus.sh [FILE]
#
# Environment: PREPARE (the tamarisk-prepare to use; default: one built
# into build/corpus), PREPARE_OPTIONS (its options, default "-digits drop").
# Phrases are a second step on the result, for example
#   tamarisk-prepare -phrases 2 -output english-phrases.txt english.txt
#
# Sources, in this order in the output (package: what it holds):
#   dict-gcide      GNU's collaborative dictionary of English (the 1913
#                   Webster with later additions): definitions and quotations
#   dict-foldoc     the Free On-line Dictionary of Computing
#   dict-jargon     the Jargon File
#   dict-devil      Bierce's Devil's Dictionary
#   fortunes        the fortune cookie collections
#   anarchism       "An Anarchist FAQ", a long book of essays (HTML)
#   perl-doc        Perl's manuals (POD), without their code examples
#   python3.11-doc  Python's manuals (reStructuredText), without their code
#   bible-kjv-text  the King James Bible, via scripts/make-corpus.sh
#
# Normalisation is tamarisk-prepare's: lower case (Unicode-aware),
# punctuation separates words except a hyphen or apostrophe between two
# letters ("father's", "well-known"), digits are dropped (PREPARE_OPTIONS
# changes this). One line per paragraph: a dictionary entry's paragraph,
# one fortune, one HTML or manual paragraph, one verse.
# Dictionary markup that is not English text is dropped first: GCIDE's
# pronunciations (\Ab"a*ca\ and the bracketed phonetics in parentheses),
# source tags such as [1913 Webster], [Obs.] or [PJC], and accent codes
# such as [e^] are reduced to their letter; URLs and e-mail addresses go.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need_packages dict-gcide dict-foldoc dict-jargon dict-devil fortunes anarchism \
  perl-doc python3.11-doc bible-kjv bible-kjv-text perl

prepare=${PREPARE:-}
if [ -z "$prepare" ]; then
  build_tools
  cmake -S "$repo_root" -B "$repo_root/build/corpus" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=OFF >/dev/null
  cmake --build "$repo_root/build/corpus" -j"$jobs" --target tamarisk-prepare >/dev/null
  prepare=$(find "$repo_root/build/corpus" -name tamarisk-prepare -type f -perm -u+x | head -n 1)
fi
read -r -a prepare_options <<<"${PREPARE_OPTIONS--digits drop}"

target=${1:-$repo_root/work/english.txt}
mkdir -p "$(dirname "$target")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Final step shared by every source: one line per input line, empty lines
# dropped; the statistics of each part are kept for the summary.
normalise() {
  "$prepare" -progress 0 ${prepare_options[@]+"${prepare_options[@]}"} 2>>"$tmp/prepare.log"
}

# Joins the lines of each paragraph (paragraphs end at empty lines).
paragraphs() {
  LC_ALL=C perl -ne '
    BEGIN { $p = "" }
    if (/^\s*$/) { print "$p\n" if $p =~ /\S/; $p = ""; next }
    chomp; $p .= " $_";
    END { print "$p\n" if $p =~ /\S/ }'
}

# dictd databases: entries separated by empty lines, definition paragraphs
# separated by empty lines; a paragraph's lines are joined into one. The
# 00-database-* header entries are skipped.
dict_text() {
  zcat "/usr/share/dictd/$1.dict.dz" | paragraphs | LC_ALL=C grep -av '^ *00-\?database' |
    LC_ALL=C perl -pe '
      s{\\[^\\\n]*\\}{ }g;                  # pronunciation \Ab"a*ca\
      s{\([^()\n]*[\["*`][^()\n]*\)}{ }g;   # phonetic spelling ([a^]b"[.a]*k[.a])
      s{\[[^\]\n]*[A-Z0-9 .][^\]\n]*\]}{ }g; # source and usage tags
      s{\[([a-z]{1,3})\W*\]}{$1}g;          # accent codes [a^] [ae] ["o]
      s{\b(?:https?|ftp)://\S+}{ }g; s{\S+@\S+}{ }g;' |
    normalise
}

fortune_text() {
  local f
  for f in /usr/share/games/fortunes/*; do
    case $f in *.dat | *.u8) continue ;; esac
    [ -f "$f" ] || continue
    # One fortune per line; "%" lines end a fortune. Overstriking (x BS x)
    # in a few files is removed with the backspace.
    LC_ALL=C perl -ne '
      BEGIN { $p = "" }
      s/.\x08//g;
      if (/^%\s*$/) { print "$p\n" if $p =~ /\S/; $p = ""; next }
      chomp; $p .= " $_";
      END { print "$p\n" if $p =~ /\S/ }' "$f"
  done | normalise
}

html_text() {
  local f
  for f in /usr/share/doc/anarchism/html/*.html; do
    # Paragraph and block tags end a line; other tags and entities vanish.
    LC_ALL=C perl -0777 -pe '
      s/\s+/ /g;
      s{<(?:script|style)\b.*?</(?:script|style)>}{ }gis;
      s{<(?:/?p|br|/?h[1-6]|/?li|/?div|/?blockquote|/?tr|/?table|/?ul|/?ol|hr)\b[^>]*>}{\n}gi;
      s{<[^>]*>}{ }g; s{&[a-zA-Z0-9#]+;}{ }g;
      s{\b(?:https?|ftp)://\S+}{ }g; $_ .= "\n";' "$f"
  done | normalise
}

# POD: verbatim paragraphs (indented lines) are code and are dropped;
# command lines keep their text (=head1 NAME gives NAME).
pod_text() {
  local f
  dpkg -L perl-doc | grep '/pod/.*\.pod$' | sort | while read -r f; do
    LC_ALL=C perl -ne 'next if /^[ \t]+\S/; s/^=(?:head\d|item|over|back|pod|cut|for|begin|end|encoding)\b//; print' "$f"
    echo
  done | paragraphs | normalise
}

# reStructuredText sources of the manuals: the indented block after a line
# ending in "::" (a literal block) or after a code directive is code and is
# dropped, as are interactive-session lines and other directive lines.
rst_text() {
  local f
  dpkg -L python3.11-doc | grep '/_sources/.*\.txt$' | sort | while read -r f; do
    LC_ALL=C perl -ne '
      BEGIN { $skip = -1 }
      my ($ind) = /^([ \t]*)/; $ind = length $ind;
      if ($skip >= 0) { next if /^\s*$/ || $ind > $skip; $skip = -1 }
      if (/^\s*\.\. (?:code-block|sourcecode|testcode|testsetup|testoutput|doctest|productionlist|literalinclude|highlight)::/ || /::\s*$/) {
        $skip = $ind; s/::\s*$/:\n/; }
      next if /^\s*(?:>>>|\.\.\.)/ || /^\s*\.\. /;
      print' "$f"
    echo
  done | paragraphs | normalise
}

for d in gcide foldoc jargon devil; do
  dict_text "$d" >"$tmp/$d.txt"
done
fortune_text >"$tmp/fortunes.txt"
html_text >"$tmp/anarchism.txt"
pod_text >"$tmp/perl.txt"
rst_text >"$tmp/python.txt"
bash "$repo_root/scripts/make-corpus.sh" "$tmp/kjv.txt" >/dev/null
# The bundled Bible is lower case letters already; the same normalisation
# keeps every part alike.
normalise <"$tmp/kjv.txt" >"$tmp/kjv.norm" && mv "$tmp/kjv.norm" "$tmp/kjv.txt"

total=0
for part in gcide foldoc jargon devil fortunes anarchism perl python kjv; do
  words=$(wc -w <"$tmp/$part.txt")
  total=$((total + words))
  printf '%-10s %9d lines %10d words\n' "$part" "$(wc -l <"$tmp/$part.txt")" "$words"
done
cat "$tmp"/{gcide,foldoc,jargon,devil,fortunes,anarchism,perl,python,kjv}.txt >"$target"
printf '%-10s %9d lines %10d words -> %s\n' total "$(wc -l <"$target")" "$total" "$target"
if [ "$total" -lt 10000000 ]; then
  echo "make-english-corpus: only $total words, fewer than 10 million" >&2
  exit 1
fi
