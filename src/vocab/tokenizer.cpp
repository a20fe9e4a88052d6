#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/fatal.h"
#include "vocab/vocab.h"

namespace tamarisk {

// Bytes come through the stream's own buffer without taking its lock: every
// stream is used by one thread only.
void ReadWord(char *word, FILE *fin) {
  int a = 0;
  while (true) {
    int ch = getc_unlocked(fin);
    if (ch == EOF) {
      // A failing device must not look like the end of the corpus, or a run
      // would train on part of its data without a word of warning.
      if (ferror(fin)) Fatal("Error reading input: %s", ErrorText(errno));
      break;
    }
    if (ch == '\r') continue;
    if (ch == ' ' || ch == '\t' || ch == '\n') {
      if (a > 0) {
        if (ch == '\n') ungetc(ch, fin);
        break;
      }
      if (ch == '\n') {
        strcpy(word, "</s>");
        return;
      }
      continue;
    }
    word[a] = static_cast<char>(ch);
    // Overlong runs keep their first kMaxString - 2 bytes; the rest lands on
    // the last position and is overwritten by the terminator.
    if (a < kMaxString - 2) a++;
  }
  word[a] = 0;
}

}  // namespace tamarisk
