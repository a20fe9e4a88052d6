// The tokenizer that defines the corpus format: separators, carriage
// returns, sentence ends, the length cap and the end of the stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "globals.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

FILE *StreamOf(const std::string &bytes) {
  FILE *f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

// Every token ReadWord delivers before it reports the end of the stream.
// Also checks that no call writes past the 99th byte of its buffer.
std::vector<std::string> Tokens(const std::string &bytes) {
  FILE *f = StreamOf(bytes);
  std::vector<std::string> tokens;
  while (true) {
    char word[kMaxString + 1];
    memset(word, 'Z', sizeof word);
    ReadWord(word, f);
    EXPECT_EQ(word[kMaxString - 1], 'Z') << "wrote past position 98";
    EXPECT_EQ(word[kMaxString], 'Z');
    if (feof(f)) break;
    tokens.push_back(word);
    if (tokens.size() > bytes.size() + 1) {
      ADD_FAILURE() << "more tokens than bytes";
      break;
    }
  }
  fclose(f);
  return tokens;
}

}  // namespace

TEST(Tokenizer, Table) {
  using V = std::vector<std::string>;
  const std::string run150(150, 'x');
  const std::string s98(98, 'y');
  struct Case {
    std::string input;
    V tokens;
  };
  const Case cases[] = {
      {"the cat\n", {"the", "cat", "</s>"}},
      {"the cat", {"the"}},  // a final word without separator is dropped
      {"the cat ", {"the", "cat"}},
      {"a\r\nb\n", {"a", "</s>", "b", "</s>"}},
      {"x\ry ", {"xy"}},
      {"\r\r\r", {}},
      {"\n\n", {"</s>", "</s>"}},
      {"  \t word ", {"word"}},
      {"a\tb\t\tc\n", {"a", "b", "c", "</s>"}},
      {"", {}},
      {"   \t ", {}},
      {"one\n\ntwo\n", {"one", "</s>", "</s>", "two", "</s>"}},
      {"hi </s> there\n", {"hi", "</s>", "there", "</s>"}},
      {run150 + " next ", {run150.substr(0, 98), "next"}},
      {s98 + " ", {s98}},
      {s98 + "z ", {s98}},
      {run150 + "\n", {run150.substr(0, 98), "</s>"}},
      {"a\vb c\fd ", {"a\vb", "c\fd"}},
      {std::string("ab\0cd ef ", 9), {"ab", "ef"}},
      {std::string("\0\0 x ", 5), {"", "x"}},
      {"\xC3\xA9t\xE9 \x80\xFF\n", {"\xC3\xA9t\xE9", "\x80\xFF", "</s>"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(Tokens(c.input), c.tokens);
  }
}

TEST(Tokenizer, LineFeedEndingAWordIsLeftInTheStream) {
  FILE *f = StreamOf("word\nnext");
  char word[kMaxString];
  ReadWord(word, f);
  EXPECT_STREQ(word, "word");
  EXPECT_EQ(getc(f), '\n');
  fclose(f);
}

// A token and its word index, as the workers read the corpus.
TEST(Tokenizer, TokensAndTheirWordIndices) {
  Vocabulary voc;
  AllocateVocab(voc);
  auto ReadWordIndex = [&voc](FILE *f) {
    char text[kMaxString];
    ReadWord(text, f);
    return feof(f) ? -1 : SearchVocab(voc, text);
  };
  AddWordToVocab(voc, "</s>");
  AddWordToVocab(voc, "the");
  AddWordToVocab(voc, "cat");
  // Before and after sorting: lookups may go through a different index then.
  for (bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "unsorted");
    if (sorted) {
      Settings st = DefaultSettings();
      st.min_count = 0;
      voc.vocab[1].count = 2;
      voc.vocab[2].count = 1;
      SortVocab(voc, st);
    }
    FILE *f = StreamOf("the dog cat\nthe");
    EXPECT_EQ(ReadWordIndex(f), 1);
    EXPECT_EQ(ReadWordIndex(f), -1);
    EXPECT_FALSE(feof(f));
    // The stream stands right after the unknown word.
    char word[kMaxString];
    ReadWord(word, f);
    EXPECT_STREQ(word, "cat");
    EXPECT_EQ(ReadWordIndex(f), 0);
    // The last word has no separator: end of stream, no token.
    EXPECT_EQ(ReadWordIndex(f), -1);
    EXPECT_TRUE(feof(f));
    EXPECT_EQ(ReadWordIndex(f), -1);
    fclose(f);
  }
  ResetVocab(voc);
}
