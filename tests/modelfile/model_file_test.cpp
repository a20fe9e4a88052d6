// Model files: what is written is read back whole, a damaged or foreign
// file is refused before anything is written, and a run continued from a
// model keeps its vocabulary and matrices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/fatal.h"
#include "modelfile/model_file.h"
#include "test_util.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// A small model built by hand, apart from the run's globals.
struct HandModel {
  // The entries below hold pointers into these strings, and model holds pointers into the real
  // vectors. The strings and vectors must therefore not be resized once the constructor has run,
  // and a copied HandModel would still point into the one it was copied from.
  std::vector<std::string> texts{"</s>", "the", "cat", "sat"};
  std::vector<VocabEntry> entries;
  std::vector<real> syn0, syn1, syn1neg, syn2;
  Settings settings = DefaultSettings();
  Vocabulary vocabulary;
  Knowledge knowledge;
  Model model;
  ModelSchedule schedule;

  HandModel() {
    settings.layer1_size = 3;
    settings.hs = 1;
    // Counts fall by one per word: 10, 9, 8, 7. All of texts exists before this loop, so the
    // data() pointers taken here stay good.
    for (size_t a = 0; a < texts.size(); a++) {
      entries.push_back(VocabEntry{static_cast<long long>(10 - a), nullptr, texts[a].data(), nullptr, 0});
    }
    vocabulary.vocab = entries;
    vocabulary.vocab_size = static_cast<long long>(entries.size());
    // The sum of the four counts, 10 + 9 + 8 + 7.
    vocabulary.train_words = 34;
    vocabulary.file_size = 1234;
    // Four words of three values each. Sevenths and thirds have no exact binary form, so a value
    // that lost bits on its way through the file would show.
    for (int i = 0; i < 12; i++) {
      syn0.push_back(0.5f * static_cast<real>(i) - 1.25f);
      syn1neg.push_back(static_cast<real>(i) / 7.0f);
    }
    // The tree over four words has three inner nodes, hence 3 x 3 values rather than 12.
    for (int i = 0; i < 9; i++) syn1.push_back(-static_cast<real>(i) / 3.0f);
    // Two relations of three values, matching relation_num below.
    syn2 = {1.5f, -2.5f, 1e-7f, 3.0f, 4.0f, -5.0f};
    model.syn0 = syn0.data();
    model.syn1 = syn1.data();
    model.syn1neg = syn1neg.data();
    model.syn2 = syn2.data();
    knowledge.flag_triplet = true;
    knowledge.relation_num = 2;
    knowledge.id2relation = {{0, "part_of"}, {1, "is_a"}};
    // The numbers agree with each other: two passes over 34 words make 68, which the workers share
    // as 30 + 38. The value with all 64 bits set would not survive being narrowed on the way.
    schedule = {2, 68, 0.0123456789f, 0.05f, {{17, 30}, {0xFFFFFFFFFFFFFFFFULL, 38}}};
  }
  ModelParts Parts() const { return {settings, vocabulary, knowledge, model, schedule}; }
};

// Flattens a stored matrix row after row into rows * cols values, the layout of HandModel's
// vectors, so that the two compare with a plain ==.
std::vector<real> Rows(const StoredMatrix &m) {
  std::vector<real> rows(static_cast<size_t>(m.rows * m.cols));
  CopyRows(m, 0, m.rows, rows.data());
  return rows;
}

TEST(ModelFile, ReadsBackEverySection) {
  HandModel h;
  const std::string path = TempDir() + "/m.bin";
  SaveModel(path, h.Parts());
  ModelFile f(path);
  EXPECT_EQ(std::vector<std::string>(f.words().begin(), f.words().end()), h.texts);
  EXPECT_EQ(f.counts(), (std::vector<long long>{10, 9, 8, 7}));
  EXPECT_EQ(f.train_words(), 34);
  EXPECT_EQ(f.file_size(), 1234);
  ASSERT_EQ(f.matrices().size(), 4u);  // no syn1lex, no syn1rel: not allocated
  EXPECT_EQ(Rows(f.matrices().at("syn0")), h.syn0);
  EXPECT_EQ(Rows(f.matrices().at("syn1neg")), h.syn1neg);
  // The tree's rows in use: one fewer than the words.
  EXPECT_EQ(Rows(f.matrices().at("syn1")), h.syn1);
  EXPECT_EQ(Rows(f.matrices().at("syn2")), h.syn2);
  EXPECT_EQ(std::vector<std::string>(f.relations().begin(), f.relations().end()),
            (std::vector<std::string>{"part_of", "is_a"}));
  EXPECT_EQ(f.schedule().passes_done, 2);
  EXPECT_EQ(f.schedule().words_done, 68);
  EXPECT_EQ(f.schedule().alpha, h.schedule.alpha);  // the float exactly
  EXPECT_EQ(f.schedule().starting_alpha, 0.05f);
  EXPECT_EQ(f.schedule().workers, h.schedule.workers);
  // Settings come back as text keyed by option name, while the knowledge flag has a key without a
  // dash.
  EXPECT_EQ(f.settings().at("-size"), "3");
  EXPECT_EQ(f.settings().at("-hs"), "1");
  EXPECT_EQ(f.settings().at("-sample"), "0.00100000005");
  // 0.001 as a float, printed with nine significant digits: enough to get the same float back,
  // where "0.001" would hide the rounding.
  EXPECT_EQ(f.settings().at("triplets"), "1");
  EXPECT_EQ(f.settings().count("-debug"), 0u);
  // The lines above pin the spelling of a few entries; comparing the whole map also catches an
  // entry that is missing or added.
  EXPECT_EQ(f.settings(), ShapingSettings(h.settings, h.knowledge));
}

// The bytes of a file, changed in place.
std::string Bytes(const std::string &path) { return ReadFile(path); }
// Both helpers copy eight bytes in the machine's own byte order, and memcpy allows any offset. The
// caller must keep at + 8 within the string, as neither checks it.
void Put64(std::string &b, size_t at, uint64_t v) { memcpy(&b[at], &v, 8); }
uint64_t Get64(const std::string &b, size_t at) {
  uint64_t v;
  memcpy(&v, &b[at], 8);
  return v;
}

std::string TrainingCorpus() { return CorpusHead(400); }

TEST(ModelFile, RefusesDamagedAndForeignFiles) {
  const std::string dir = TempDir();
  WriteFile(dir + "/c.txt", TrainingCorpus());
  const std::string base = "-train c.txt -size 16 -iter 1 -threads 1 -min-count 2 ";
  RunResult made = RunTamarisk(base + "-hs 1 -save-model m.bin", dir);
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string good = Bytes(dir + "/m.bin");
  ASSERT_GT(good.size(), 2000u);
  EXPECT_EQ(good.substr(0, 8), "TMRSKMDL");
  // Where the first section (settings) and the one after it start.
  const size_t first = 32, second = first + 24 + Get64(good, first + 8);
  const size_t last_byte = good.size() - 1;

  // The checksum at offset 24 covers the 24 bytes before it and is computed anew after the change.
  // Otherwise the file would be refused for its checksum and the version message would never be
  // reached.
  auto other_version = [&] {
    std::string b = good;
    b[8] = 2;
    Put64(b, 24, XXH3_64bits(b.data(), 24));
    return b;
  };
  // Toggling one bit always changes the byte and keeps the file's length, so the refusal cannot
  // come from the size check on the whole file.
  auto flipped = [&](size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x10);
    return b;
  };
  struct Case {
    const char *name;
    std::string bytes;
    std::string extra;  // more arguments
    const char *says;
  };
  // Offsets pick the part that is hit: 14 lies in the checksummed file header, first + 24 + 2 in
  // the settings payload, and second + 9 in the second byte of a length field, which moves that
  // length by 16 * 256 = 4096.
  const Case cases[] = {
      {"empty", "", "", "is not a tamarisk model file"},
      {"wrong magic", "TMRSKVEC" + good.substr(8), "", "is not a tamarisk model file"},
      {"vectors file", "3 2\nthe 0.1 0.2\n", "", "is not a tamarisk model file"},
      {"other version", other_version(), "", "has layout version 2; this tamarisk reads version 1"},
      {"cut in the header", good.substr(0, 20), "", "is truncated (20 bytes, shorter than its header)"},
      {"cut after the header", good.substr(0, 32), "", "is truncated (32 of its"},
      {"cut in a section", good.substr(0, second + 10), "", "is truncated"},
      {"last byte missing", good.substr(0, last_byte), "", "is truncated"},
      {"bytes after its end", good + "x", "", "has 1 bytes after its end"},
      {"flipped header byte", flipped(14), "", "is corrupt: its header fails its checksum"},
      {"flipped settings byte", flipped(first + 24 + 2), "", "is corrupt: section settings fails its checksum"},
      {"flipped vector byte", flipped(last_byte - 5), "", "fails its checksum"},
      {"flipped section length", flipped(second + 9), "", "is corrupt: section"},
      {"other -size", good, "-size 20", "holds vectors of 16 values, but -size is 20; give -size 16"},
      {"resume, other -window", good, "-resume 1 -hs 1 -window 3",
       "-window is 3 here but 5 in model file m2.bin; a resumed run takes the settings it was started with"},
      {"resume a finished run", good, "-resume 1 -hs 1", "holds a finished run (1 of 1 passes): there is nothing"},
      {"-resume without a model", "", "-resume 1 -read-model ''", "-resume 1 needs -read-model"},
      {"-update-vocab with -resume", good, "-resume 1 -update-vocab 1", "exclude each other"},
      {"-read-vocab with -read-model", good, "-read-vocab c.txt", "-read-vocab and -read-model exclude each other"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Written for every case, even the one whose empty -read-model keeps it from being used, so
    // that the directory listing below is the same for all.
    WriteFile(dir + "/m2.bin", c.bytes);
    // The case's own options first: the first occurrence of an option counts.
    RunResult r = RunTamarisk(c.extra + " " + base + "-read-model m2.bin -output v.txt -save-model out.bin", dir);
    EXPECT_EQ(r.status, 1) << r.output;
    const std::vector<std::string> lines = Lines(r.output);
    // Stops here when there is no output, since back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start of the line, so this tests a prefix.
    EXPECT_EQ(lines.back().rfind("ERROR: ", 0), 0u) << r.output;
    EXPECT_NE(lines.back().find(c.says), std::string::npos) << r.output;
    EXPECT_FALSE(Exists(dir + "/v.txt"));
    EXPECT_FALSE(Exists(dir + "/out.bin"));
    // The full listing also catches a temporary file left behind under a name the two checks above
    // do not know.
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"c.txt", "m.bin", "m2.bin"}));
  }
}

TEST(ModelFile, ContinuedRunStartsFromTheModel) {
  const std::string dir = TempDir();
  WriteFile(dir + "/c.txt", TrainingCorpus());
  const std::string base = "-train c.txt -size 16 -iter 1 -min-count 2 -binary 1 ";
  ASSERT_EQ(RunTamarisk(base + "-threads 1 -hs 1 -output v1.bin -save-model m.bin", dir).status, 0);
  // No worker: the files written are the model's matrices as read.
  RunResult r = RunTamarisk(base + "-threads 0 -hs 1 -read-model m.bin -output v2.bin", dir);
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  EXPECT_EQ(ReadFile(dir + "/v2.bin"), ReadFile(dir + "/v1.bin"));
  EXPECT_EQ(ReadFile(dir + "/v2.bin.theta"), ReadFile(dir + "/v1.bin.theta"));
  // A matrix the model lacks (negative sampling off when it was written)
  // starts as in a new run, and standard error says so.
  ASSERT_EQ(RunTamarisk(base + "-threads 1 -hs 1 -negative 0 -output v0.bin -save-model m0.bin", dir).status, 0);
  r = RunTamarisk(base + "-threads 0 -read-model m0.bin -output v3.bin", dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("model file m0.bin holds no syn1neg: its rows start as in a new run"), std::string::npos)
      << r.error;
  // The word vectors come from the model and no worker changes them, so the freshly started
  // syn1neg leaves this file the same.
  EXPECT_EQ(ReadFile(dir + "/v3.bin"), ReadFile(dir + "/v0.bin"));
}

TEST(ModelFile, NewTextKeepsTheVocabularyOrAddsItsWords) {
  const std::string dir = TempDir();
  WriteFile(dir + "/a.txt", "alpha beta gamma\nbeta gamma\ngamma delta\n");
  // New text: two known words, "delta" absent, three unknown words, one
  // of them once only.
  std::string text;
  // The loop gives gamma 3, beta 3, zeta 6 and eta 6 over six lines. The last line adds theta 1
  // and a fourth gamma, so there are seven line ends, and the unknown words occur 6 + 6 + 1 = 13
  // times.
  for (int i = 0; i < 3; i++) text += "gamma zeta eta beta\nzeta eta\n";
  text += "theta gamma\n";
  WriteFile(dir + "/b.txt", text);
  const std::string base = "-size 8 -iter 1 ";
  ASSERT_EQ(RunTamarisk(base + "-threads 1 -min-count 1 -train a.txt -save-model a.bin", dir).status, 0);
  // Lists "word:count" in file order, so one comparison covers the words, their counts and their
  // order.
  auto vocabulary = [&](const std::string &model) {
    ModelFile f(dir + "/" + model);
    std::vector<std::string> words;
    for (size_t a = 0; a < f.words().size(); a++) words.push_back(std::string(f.words()[a]) + ":" + std::to_string(f.counts()[a]));
    return words;
  };
  EXPECT_EQ(vocabulary("a.bin"),
            (std::vector<std::string>{"</s>:3", "gamma:3", "beta:2", "alpha:1", "delta:1"}));

  RunResult r = RunTamarisk(base + "-threads 1 -min-count 1 -train b.txt -read-model a.bin -save-model kept.bin", dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("3 words of b.txt (13 occurrences) are not in the vocabulary of model file a.bin and are "
                         "not trained; -update-vocab 1 adds them"),
            std::string::npos)
      << r.error;
  // The model's words in the model's order, counted in the new text.
  EXPECT_EQ(vocabulary("kept.bin"), (std::vector<std::string>{"</s>:7", "gamma:4", "beta:3", "alpha:0", "delta:0"}));

  // With -min-count 2 theta is left out, yet alpha and delta stay with a count of 0 because the
  // model holds them. The added words go after the model's, even with higher counts, so the old
  // words keep their row numbers.
  r = RunTamarisk(base + "-threads 1 -min-count 2 -train b.txt -read-model a.bin -update-vocab 1 -save-model added.bin", dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("2 words of b.txt that model file a.bin does not hold are added"), std::string::npos)
      << r.error;
  EXPECT_NE(r.error.find("1 words of b.txt (1 occurrences) occur fewer than -min-count 2 times"), std::string::npos)
      << r.error;
  EXPECT_EQ(vocabulary("added.bin"), (std::vector<std::string>{"</s>:7", "gamma:4", "beta:3", "alpha:0", "delta:0",
                                                               "zeta:6", "eta:6"}));

  // Without a worker: the model's rows as they were, the new words' rows
  // drawn as at initialisation (small, and not all alike).
  ASSERT_EQ(RunTamarisk(base + "-threads 0 -min-count 2 -train b.txt -read-model a.bin -update-vocab 1 -save-model "
                               "drawn.bin", dir).status, 0);
  ModelFile a(dir + "/a.bin"), drawn(dir + "/drawn.bin");
  const std::vector<real> before = Rows(a.matrices().at("syn0")), after = Rows(drawn.matrices().at("syn0"));
  // Five words of the model and two added ones, eight values each.
  ASSERT_EQ(after.size(), 7u * 8);
  // The first 40 values are the old rows, compared exactly.
  EXPECT_EQ(std::vector<real>(after.begin(), after.begin() + 5 * 8), before);
  const std::vector<real> fresh(after.begin() + 5 * 8, after.end());
  // Initial values are (u - 0.5) / size with u from 0 up to 1, which for size 8 keeps them within
  // 0.0625 of zero.
  for (real x : fresh) EXPECT_LT(std::abs(x), 0.5f / 8);
  // The rows of the two added words must differ, which rules out rows left at zero or one row used
  // twice.
  EXPECT_NE(std::vector<real>(fresh.begin(), fresh.begin() + 8), std::vector<real>(fresh.begin() + 8, fresh.end()));
}

}  // namespace
