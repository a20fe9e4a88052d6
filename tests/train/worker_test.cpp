// The worker's frame, driven in-process on one thread: which words are
// counted, where sentences end, what is left untrained, and the schedule of
// the learning rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "globals.h"
#include "model/model.h"
#include "run/run.h"
#include "test_util.h"
#include "train/train.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// Small, quick settings; tests change what they need before Build().
void Defaults(const std::string &corpus) {
  FreshState();
  static std::string dir;
  if (dir.empty()) dir = TempDir();
  std::string path = WriteFile(dir + "/corpus.txt", corpus);
  EditSettings().train_file = path;
  EditSettings().debug_mode = 0;
  EditSettings().num_threads = 1;
  EditSettings().iter = 1;
  EditSettings().min_count = 1;
  EditSettings().sample = 0;
  EditSettings().hs = 1;
  EditSettings().negative = 0;
  EditSettings().cbow = 1;
  EditSettings().window = 5;
  EditSettings().layer1_size = 4;
}

// What the driver does before it starts the workers.
void Build() {
  LearnVocabFromTrainFile(EditVocabulary(), EditSettings());
  InitGlobalModel();
  if (negative > 0) InitUnigramTable(EditVocabulary());
  SetAlpha(schedule, alpha);
  schedule.starting_alpha = Alpha(schedule);
  schedule.start = clock();
}

void RunWorker(long long index) { TrainWorker(GlobalRun(), index); }

std::vector<float> Syn0Row(const char *word) {
  int i = SearchVocab(EditVocabulary(), word);
  EXPECT_GE(i, 0) << word;
  return std::vector<float>(syn0 + i * layer1_size, syn0 + (i + 1) * layer1_size);
}

std::string Repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST(Worker, CountsVocabularyWordsAndSentenceEndsPerPass) {
  const std::string mixed = "aa bb zz\naa bb\nqq aa\n";  // zz, qq fall below -min-count 2
  const std::string lines = Repeat("aa bb\n", 10);       // 60 bytes, 30 words
  struct Case {
    const char *name;
    std::string corpus;
    int min_count;
    float sample;
    long long iter, index, threads;
    long long expected;
  };
  const Case cases[] = {
      {"out-of-vocabulary words are not counted", mixed, 2, 0, 1, 0, 1, 8},
      {"every pass counts again", mixed, 2, 0, 3, 0, 1, 24},
      {"subsampled words still count", mixed, 2, 1e-7f, 3, 0, 1, 24},
      {"a last word without a line end is not read", "aa bb\naa bb aa", 1, 0, 1, 0, 1, 5},
      {"empty lines count their sentence end", "\n\n\naa\n", 1, 0, 1, 0, 1, 5},
      // Shares of 30 / 3 = 10 words from byte 20 * index; a share ends once
      // more than 10 words were read, at a sentence end.
      {"first of three stops after its share", lines, 1, 0, 1, 0, 3, 12},
      {"second of three starts at byte 20", lines, 1, 0, 1, 1, 3, 11},
      {"third starts inside a word, which is unknown", lines, 1, 0, 1, 2, 3, 10},
      {"each pass starts again at the offset", lines, 1, 0, 2, 1, 3, 22},
      {"offset is 60 / 7 * 6 = 48, not 60 * 6 / 7 = 51", lines, 1, 0, 1, 6, 7, 6},
      {"one worker reads everything", lines, 1, 0, 1, 0, 1, 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Defaults(c.corpus);
    EditSettings().min_count = c.min_count;
    EditSettings().sample = c.sample;
    EditSettings().iter = c.iter;
    EditSettings().num_threads = static_cast<int>(c.threads);
    Build();
    RunWorker(c.index);
    EXPECT_EQ(schedule.word_count_actual.load(), c.expected);
  }
}

TEST(Worker, UnterminatedLastLineIsNotTrained) {
  // xx and yy occur only on the last line. Their rows move only if that line
  // is trained (as context words); aa and bb always move.
  for (int mode : {1, 0}) {
    for (bool terminated : {false, true}) {
      SCOPED_TRACE(std::string(mode ? "cbow" : "skip-gram") + (terminated ? ", line end" : ", no line end"));
      Defaults(Repeat("aa bb aa bb\n", 50) + "xx yy xx yy" + (terminated ? "\n" : ""));
      EditSettings().cbow = mode;
      Build();
      const auto aa = Syn0Row("aa"), bb = Syn0Row("bb"), xx = Syn0Row("xx"), yy = Syn0Row("yy");
      RunWorker(0);
      EXPECT_NE(Syn0Row("aa"), aa);
      EXPECT_NE(Syn0Row("bb"), bb);
      if (terminated) {
        EXPECT_NE(Syn0Row("xx"), xx);
        EXPECT_NE(Syn0Row("yy"), yy);
      } else {
        EXPECT_EQ(Syn0Row("xx"), xx);
        EXPECT_EQ(Syn0Row("yy"), yy);
      }
    }
  }
}

TEST(Worker, LongLinesSplitIntoSentencesOfAThousandWords) {
  // With window 1 the word z after n copies of a takes part only if it
  // shares a sentence with another word: a sentence holding z alone trains
  // nothing, so z keeps its initial row.
  struct Case {
    int copies;
    std::string tail;
    bool z_trained;
  };
  const Case cases[] = {
      {999, "z", true},     // z is the 1000th word, still in the first sentence
      {1000, "z", false},   // z starts the second sentence, alone
      {1000, "z y", true},  // no word is lost at the split: z is y's context
      {1999, "z", true},    // second sentence of 1000 words
      {2000, "z", false},   // third sentence, alone
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.copies << " copies + " << c.tail);
    Defaults(Repeat("a ", c.copies) + c.tail + "\n");
    EditSettings().window = 1;
    Build();
    const auto z = Syn0Row("z"), a = Syn0Row("a");
    RunWorker(0);
    EXPECT_NE(Syn0Row("a"), a);
    if (c.z_trained) {
      EXPECT_NE(Syn0Row("z"), z);
    } else {
      EXPECT_EQ(Syn0Row("z"), z);
    }
    EXPECT_EQ(schedule.word_count_actual.load(), c.copies + (c.tail == "z" ? 1 : 2) + 1);
  }
}

TEST(Worker, LearningRateFallsLinearlyToAFloor) {
  // Lines of 9 words + sentence end: the first progress update comes after
  // the sentence that takes words_read past 10000, i.e. at 10010 words; a
  // corpus of 15000 words has no second one. Words counted beforehand stand
  // for other workers' progress.
  const float a0 = 0.05f;
  const std::string line = "a b c d e f g h i\n";
  struct Case {
    const char *name;
    int lines;
    long long passes, counted_before;
    float expected;
  };
  const Case cases[] = {
      {"no update below 10001 words", 1000, 1, 0, a0},
      {"one update at 10010 words", 1500, 1, 0, a0 * (1 - 10010.0f / 15001.0f)},
      {"the second pass goes on from 15000 words", 1500, 2, 0, a0 * (1 - 25010.0f / 30001.0f)},
      {"just above the floor", 1500, 1, 4980, a0 * (11.0f / 15001.0f)},
      {"just below the floor", 1500, 1, 4990, a0 * 0.0001f},
      {"far below the floor", 1500, 1, 1000000000, a0 * 0.0001f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Defaults(Repeat(line, c.lines));
    EditSettings().alpha = a0;
    EditSettings().iter = c.passes;
    Build();
    schedule.word_count_actual = c.counted_before;
    RunWorker(0);
    EXPECT_NEAR(Alpha(schedule), c.expected, a0 * 1e-6);
    EXPECT_EQ(schedule.word_count_actual.load(), c.counted_before + 10LL * c.lines * c.passes);
  }
}

TEST(Worker, ProgressLineOnlyAboveDebugOne) {
  for (int debug : {1, 2}) {
    SCOPED_TRACE(debug);
    Defaults(Repeat("a b c d e f g h i\n", 1500));
    EditSettings().alpha = 0.05f;
    Build();
    EditSettings().debug_mode = debug;
    testing::internal::CaptureStdout();
    RunWorker(0);
    std::string out = testing::internal::GetCapturedStdout();
    if (debug == 1) {
      EXPECT_EQ(out, "");
    } else {
      // One report, at 10010 of 15001 planned words, showing the rate before
      // it is lowered.
      const std::string head = "\rAlpha: 0.050000  Progress: 66.73%  Words/thread/sec: ";
      EXPECT_EQ(out.substr(0, head.size()), head) << out;
      EXPECT_EQ(out.substr(out.size() - 3), "k  ");
      EXPECT_EQ(out.find('\r', 1), std::string::npos) << "exactly one report";
      EXPECT_EQ(out.find('\n'), std::string::npos);
    }
  }
}

}  // namespace

// Several workers share the passes (one that is done takes another's later
// pass or the rest of its range), and still read the words of the fixed
// shares: as many as each worker reading its share `iter` times, give or
// take a few where a range was split.
TEST(Worker, SharedPassesReadTheWordsOfTheFixedShares) {
  std::string corpus;
  for (int i = 0; i < 20000; i++) corpus += "w" + std::to_string(i % 5000) + " aa bb cc\n";
  // Which work is taken depends on how the threads run; on a busy machine or
  // with more workers than cores every kind happens.
  const struct {
    long long threads, passes;
  } cases[] = {{2, 1}, {3, 3}, {16, 3}};
  for (const auto [threads, passes] : cases) {
    SCOPED_TRACE(std::to_string(threads) + " workers, " + std::to_string(passes) + " passes");
    long long words[2];
    for (int shared = 0; shared < 2; shared++) {
      Defaults(corpus);
      EditSettings().num_threads = threads;
      EditSettings().iter = passes;
      Build();
      if (shared) {
        RunWorkers(GlobalRun(), threads);
      } else {
        for (long long a = 0; a < threads; a++) RunWorker(a);
      }
      words[shared] = schedule.word_count_actual.load();
    }
    EXPECT_NEAR(words[1], words[0], 50 * (threads + 64) * passes);
  }
}

// A run stopped by its pass hook and started again from what the hook saw
// (the passes done, the schedule, the workers' states) ends with the
// parameters of the run that never stopped: one worker, byte for byte.
TEST(PassHook, StoppedAndResumedEqualsUninterrupted) {
  std::string corpus;
  for (int i = 0; i < 3000; i++) corpus += "w" + std::to_string(i % 97) + " x" + std::to_string(i % 13) + " y z\n";
  auto setup = [&] {
    Defaults(corpus);
    EditSettings().iter = 3;
    EditSettings().negative = 3;
    EditSettings().sample = 1e-3f;  // the generator draws between steps too
    EditSettings().alpha = 0.05f;
    Build();
  };
  setup();
  std::vector<long long> passes_seen;
  PassOptions watch;
  watch.on_pass = [&](const PassEnd &e) {
    passes_seen.push_back(e.pass);
    EXPECT_EQ(e.workers.size(), 1u);
    EXPECT_EQ(e.words_done, e.pass * train_words);
    EXPECT_EQ(e.workers[0].words, e.pass * train_words);
    return true;
  };
  RunWorkers(GlobalRun(), 1, watch);
  EXPECT_EQ(passes_seen, (std::vector<long long>{1, 2, 3}));
  const std::vector<float> whole(syn0, syn0 + vocab_size * layer1_size);

  for (long long stop_after : {1, 2}) {
    SCOPED_TRACE(stop_after);
    setup();
    PassEnd seen;
    PassOptions stop;
    stop.on_pass = [&](const PassEnd &e) {
      seen = e;
      return e.pass < stop_after;
    };
    RunWorkers(GlobalRun(), 1, stop);
    ASSERT_EQ(seen.pass, stop_after);
    EXPECT_EQ(schedule.word_count_actual.load(), stop_after * train_words);
    const std::vector<float> part(syn0, syn0 + vocab_size * layer1_size);
    EXPECT_NE(part, whole);
    // Resumed with the schedule the hook saw.
    schedule.word_count_actual = seen.words_done;
    SetAlpha(schedule, seen.alpha);
    PassOptions resume;
    resume.first_pass = seen.pass;
    resume.workers = seen.workers;
    RunWorkers(GlobalRun(), 1, resume);
    EXPECT_EQ(std::vector<float>(syn0, syn0 + vocab_size * layer1_size), whole);
    EXPECT_EQ(schedule.word_count_actual.load(), 3 * train_words);
  }
}

// Several workers meet at each pass end: every worker's state is there,
// the pass has all of its words, and a stop ends every worker after it.
TEST(PassHook, SeveralWorkersMeetAndStopTogether) {
  std::string corpus;
  for (int i = 0; i < 20000; i++) corpus += "w" + std::to_string(i % 500) + " aa bb cc\n";
  Defaults(corpus);
  EditSettings().num_threads = 4;
  EditSettings().iter = 4;
  Build();
  std::vector<PassEnd> seen;
  PassOptions o;
  o.on_pass = [&](const PassEnd &e) {
    seen.push_back(e);
    return e.pass < 2;
  };
  RunWorkers(GlobalRun(), 4, o);
  ASSERT_EQ(seen.size(), 2u);
  for (const PassEnd &e : seen) {
    ASSERT_EQ(e.workers.size(), 4u);
    // Each worker's share a quarter of the words, give or take a line.
    for (const WorkerState &w : e.workers) EXPECT_NEAR(w.words, e.pass * train_words / 4, 5 * e.pass);
    EXPECT_NE(e.workers[0].random_state, e.workers[1].random_state);
  }
  EXPECT_NEAR(seen[1].words_done, 2 * train_words, 40);
  EXPECT_EQ(schedule.word_count_actual.load(), seen[1].words_done);
}

// A hook that throws ends the run with its error, without a worker left waiting.
TEST(PassHook, AThrowingHookEndsTheRun) {
  std::string corpus;
  for (int i = 0; i < 2000; i++) corpus += "a b c d\n";
  Defaults(corpus);
  EditSettings().num_threads = 3;
  EditSettings().iter = 3;
  Build();
  PassOptions o;
  int calls = 0;
  o.on_pass = [&](const PassEnd &) -> bool {
    calls++;
    throw std::runtime_error("hook failed");
  };
  EXPECT_THROW(RunWorkers(GlobalRun(), 3, o), std::runtime_error);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(schedule.stopped.load());
}

// The loss a hook is given: positive, and falling pass after pass on a
// corpus with little to learn; without asking for it, none.
TEST(PassHook, LossFallsOnALearnableCorpus) {
  // Fifty groups of four words, each group always together.
  std::string corpus;
  for (int i = 0; i < 2000; i++) {
    const std::string g = std::to_string(i * 7 % 50);
    corpus += "a" + g + " b" + g + " c" + g + " d" + g + "\n";
  }
  for (bool take : {true, false}) {
    for (bool hs : {false, true}) {
      SCOPED_TRACE(std::string(take ? "taken" : "not taken") + (hs ? ", hs" : ", negative"));
      Defaults(corpus);
      EditSettings().iter = 4;
      EditSettings().hs = hs;
      EditSettings().negative = hs ? 0 : 5;
      EditSettings().alpha = 0.05f;
      EditSettings().layer1_size = 10;
      Build();
      std::vector<double> losses;
      PassOptions o;
      o.take_loss = take;
      o.on_pass = [&](const PassEnd &e) {
        losses.push_back(e.loss[kContextLoss]);
        EXPECT_EQ(e.loss[kSynonymLoss], 0);
        return true;
      };
      RunWorkers(GlobalRun(), 1, o);
      ASSERT_EQ(losses.size(), 4u);
      for (size_t p = 0; p < losses.size(); p++) {
        if (!take) {
          EXPECT_EQ(losses[p], 0);
        } else {
          EXPECT_GT(losses[p], 0) << "pass " << p + 1;
          if (p > 0) {
            EXPECT_LT(losses[p], losses[p - 1]) << "pass " << p + 1;
          }
        }
      }
      // Untrained, each score's loss is about log 2.
      if (take) {
        EXPECT_LT(losses[0], 0.7);
      }
    }
  }
}
