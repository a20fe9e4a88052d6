// Several runs in one process: each owns its parts, so two at once on two
// threads write exactly the files that each writes alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "run/run.h"
#include "test_util.h"

using namespace tamarisk_test;

namespace {

using tamarisk::Settings;

struct Job {
  const char *name;
  Settings settings;
};

// The files a run of `s` writes, by name, in the order given.
std::vector<std::string> Written(const Settings &s) {
  std::vector<std::string> files = {s.output_file, s.ThetaFile()};
  if (!s.triplet_file.empty()) files.insert(files.end(), {"relation.vec", "relation2id"});
  return files;
}

TEST(ConcurrentRuns, TwoRunsAtOnceWriteWhatEachWritesAlone) {
  const std::string dir = TempDir();
  const std::string corpus = WriteFile(dir + "/c.txt", CorpusHead(1500));
  // CBOW with every kind of knowledge file, negative sampling; skip-gram
  // with hierarchical softmax and synonyms: the two take different paths
  // through every stage.
  Settings cbow = tamarisk::DefaultSettings();
  cbow.train_file = corpus;
  cbow.synonym_file = WriteFile(dir + "/syn.txt", "lord god\nking prince\nman woman\n");
  cbow.antonym_file = WriteFile(dir + "/ant.txt", "good evil\nday night\n");
  cbow.triplet_file = WriteFile(dir + "/tri.txt", "lord is_a king\nson of father\n");
  cbow.layer1_size = 16;
  cbow.negative = 5;
  cbow.hs = 0;
  Settings sg = tamarisk::DefaultSettings();
  sg.train_file = corpus;
  sg.synonym_file = cbow.synonym_file;
  sg.knowledge_sg = 1;
  sg.cbow = 0;
  sg.alpha = 0.025f;
  sg.layer1_size = 12;
  sg.hs = 1;
  sg.negative = 0;
  for (Settings *s : {&cbow, &sg}) {
    s->num_threads = 1;
    s->iter = 2;
    s->min_count = 3;
    s->debug_mode = 0;
    s->quiet = true;
  }
  auto outputs = [&](Settings s, const std::string &tag) {
    s.output_file = dir + "/" + tag + ".vec";
    return s;
  };
  // The relation files go to the working directory; only the CBOW run has
  // triplets.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::vector<std::string> alone;
  for (const Settings &s : {outputs(cbow, "cbow-alone"), outputs(sg, "sg-alone")}) {
    tamarisk::TrainModel(s);
    for (const std::string &f : Written(s)) alone.push_back(ReadFile(f));
  }

  const Settings together[] = {outputs(cbow, "cbow-together"), outputs(sg, "sg-together")};
  std::exception_ptr failed[2];
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; k++) {
    threads.emplace_back([&, k] {
      try {
        tamarisk::TrainModel(together[k]);
      } catch (...) {
        failed[k] = std::current_exception();
      }
    });
  }
  for (std::thread &t : threads) t.join();
  ASSERT_EQ(chdir(cwd), 0);
  for (const std::exception_ptr &e : failed) {
    if (e) std::rethrow_exception(e);
  }
  std::vector<std::string> names, at_once;
  ASSERT_EQ(chdir(dir.c_str()), 0);
  for (const Settings &s : together) {
    for (const std::string &f : Written(s)) {
      names.push_back(f);
      at_once.push_back(ReadFile(f));
    }
  }
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(at_once.size(), alone.size());
  for (size_t i = 0; i < alone.size(); i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_GT(alone[i].size(), 10u);
    EXPECT_TRUE(at_once[i] == alone[i]) << "differs from the run alone";
  }
  // Not the same file twice: the two runs trained different models.
  EXPECT_NE(alone[0], alone[4]);
}

}  // namespace
