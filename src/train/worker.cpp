#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/cpu.h"
#include "base/fatal.h"
#include "base/memory.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "train/objective.h"
#include "train/train.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

constinit thread_local bool write_prefetch = false;

void ResetTraining(Schedule &sc) {
  SetAlpha(sc, 0);
  sc.word_count_actual.store(0, std::memory_order_relaxed);
  sc.stopped.store(false, std::memory_order_relaxed);
  write_prefetch = false;  // the calling thread's
  sc.starting_alpha = 0;
  sc.start = 0;
  sc.speed_threads = 0;
  sc.wall_start = 0;
  sc.corpus_begin = 0;
  sc.corpus_bytes = sc.corpus_words = -1;
}

StepParts MakeStepParts(const RunParts &run) {
  const Settings &st = run.settings;
  const Vocabulary &v = run.vocabulary;
  const Knowledge &k = run.knowledge;
  const Model &m = run.model;
  return StepParts{
      .syn0 = m.syn0,
      .syn1 = m.syn1,
      .syn1neg = m.syn1neg,
      .syn1lex = m.syn1lex,
      .syn1rel = m.syn1rel,
      .syn2 = m.syn2,
      .exp_table = m.expTable,
      .words = v.vocab.data(),
      .vocab_size = v.vocab_size,
      .n = st.layer1_size,
      .window = st.window,
      .negative = st.negative,
      .hs = st.hs != 0,
      .table = NoiseTableOf(v),
      .alpha = &run.schedule.alpha,
      .synonyms = k.synonym_index.data(),
      .antonyms = k.antonym_index.data(),
      .triplets = k.triplet_index.data(),
      .synonym_words = static_cast<long long>(k.synonym_index.size()),
      .antonym_words = static_cast<long long>(k.antonym_index.size()),
      .triplet_words = static_cast<long long>(k.triplet_index.size()),
      .relation_num = k.relation_num,
      .knowledge_sample = st.knowledge_sample,
      .alpha_syn = st.alpha_syn,
      .alpha_ant = st.alpha_ant,
      .alpha_rel = st.alpha_rel,
      .belta_syn = st.belta_syn,
      .belta_ant = st.belta_ant,
      .belta_rel = st.belta_rel,
      .tally = nullptr,
      .loss_table = m.lossTable,
  };
}

namespace {

struct FileCloser {
  void operator()(FILE *f) const { fclose(f); }
};

AlignedArray<real> AllocScratch(long long n) {
  AlignedArray<real> row = AllocAlignedArray<real>(static_cast<size_t>(n));
  if (row == nullptr) Fatal("Memory allocation failed");
  memset(row.get(), 0, static_cast<size_t>(n) * sizeof(real));
  return row;
}

// The corpus as the worker reads it: ReadWord's tokens and their word
// indices, read a few ahead so that their index lookups are fetched from
// memory before they are needed. `ended` is set when a read found no more
// token, just as the stream's end-of-file indicator would be.
constexpr int kAhead = 8;
struct TokenStream {
  FILE *file;
  const Vocabulary *words_of;  // the vocabulary the tokens are looked up in
  char words[kAhead][kMaxString];
  unsigned long long hashes[kAhead];
  int head, count;
  bool file_done;  // the file has no more tokens (some may still be queued)
  bool ended;      // a read asked for a token past the last one
};

void ResetTokens(TokenStream &t) {
  t.head = t.count = 0;
  t.file_done = t.ended = false;
}

// The next token's word index (-1 when not in the vocabulary); false at the
// end of the stream.
bool NextToken(TokenStream &t, int &index) {
  while (!t.file_done && t.count < kAhead) {
    int slot = (t.head + t.count) % kAhead;
    ReadWord(t.words[slot], t.file);
    if (feof(t.file)) {
      t.file_done = true;
      break;
    }
    t.hashes[slot] = FullWordHash(t.words[slot]);
    PrefetchWord(*t.words_of, t.hashes[slot]);
    t.count++;
  }
  if (t.count == 0) {
    t.ended = true;
    return false;
  }
  index = FindWordHashed(*t.words_of, t.words[t.head], t.hashes[t.head]);
  t.head = (t.head + 1) % kAhead;
  t.count--;
  return true;
}

// A worker reports its words, lowers the rate and checks for divergence
// once it has read more than this many since its last report.
constexpr long long kProgressWords = 10000;
// The rate never falls below this fraction of the starting rate.
constexpr double kRateFloor = 0.0001;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// `word` is the centre word trained last: its rows are among those checked.
void ProgressUpdate(const RunParts &run, long long words, long long word) {
  const Settings &st = run.settings;
  Schedule &sc = run.schedule;
  long long total = sc.word_count_actual.fetch_add(words, std::memory_order_relaxed) + words;
  const real planned = static_cast<real>(st.iter * run.vocabulary.train_words + 1);
  if (st.debug_mode > 1 && !st.quiet) {
    clock_t now = clock();
    double speed = static_cast<double>(total / (static_cast<real>(now - sc.start + 1) * static_cast<real>(0.001)));
    if (sc.speed_threads > 0) {
      const double wall = SteadySeconds() - sc.wall_start;
      speed = wall > 0 ? static_cast<double>(total) / wall / static_cast<double>(sc.speed_threads) / 1000 : 0;
    }
    flockfile(stdout);
    printf("%cAlpha: %f  Progress: %.2f%%  Words/thread/sec: %.2fk  ", 13, static_cast<double>(Alpha(sc)),
           static_cast<double>(total / planned * 100), speed);
    SetOpenLine(true);
    fflush(stdout);
    funlockfile(stdout);
  }
  real a = sc.starting_alpha * (1 - total / planned);
  if (sc.starting_alpha * kRateFloor > a) a = static_cast<real>(sc.starting_alpha * kRateFloor);
  SetAlpha(sc, a);
  // Values that overflowed or turned NaN would otherwise be trained on and
  // written out as if they were vectors.
  if (!SampleRowsUsable(run.model, st, run.vocabulary, run.knowledge, word)) {
    Fatal("ERROR: training diverged: vector values became infinite or NaN (at %.2f%% of the passes); "
          "use a smaller -alpha or knowledge rate",
          static_cast<double>(total / planned * 100));
  }
}

// Where worker `index` of `threads` starts reading, and how many words its
// share holds: thread i of N starts at byte i/N of the part of the corpus
// this process trains.
long long ShareBegin(const RunParts &run, long long index, long long threads) {
  const Schedule &sc = run.schedule;
  const long long bytes = sc.corpus_bytes < 0 ? run.vocabulary.file_size : sc.corpus_bytes;
  return sc.corpus_begin + bytes / threads * index;
}
long long ShareWords(const RunParts &run, long long threads) {
  const Schedule &sc = run.schedule;
  return (sc.corpus_words < 0 ? run.vocabulary.train_words : sc.corpus_words) / threads;
}

// Several workers share the passes. Each has its fixed share, as the words
// from an offset on, a word count long (the words one worker alone trains
// are all of them), and a worker whose passes are done takes work from the
// others instead of waiting for the slowest: one of another's later passes
// over its share if there is one, else the second half of what another has
// left of its current range. The words trained are those of the fixed
// shares, only sooner: a pass lasts as long as its slowest share otherwise,
// and on a busy machine that left a third of the threads idle for a quarter
// of the pass.
struct alignas(64) WorkerRange {
  // Published at each sentence: the words read in the current range, and
  // the byte position of the stream then.
  std::atomic<long long> read{0}, pos{0};
  // The current range ends after this many words; others lower it to take
  // the rest.
  std::atomic<long long> budget{0};
  // Passes over its own share still to train, the current one included;
  // 0 once it is on a taken range or done.
  std::atomic<long long> passes{0};
  long long share_begin = 0;
};
// What is left of a range is split only when each half has this many words:
// the split costs a read through the first half to find where the second
// one starts.
constexpr long long kSmallestHalf = 32768;

// Puts `r` on the range of `budget` words from byte `begin`, so that no one
// splits it half-way.
void StartRange(WorkerRange &r, long long begin, long long budget) {
  r.budget.store(0);
  r.read.store(0);
  r.pos.store(begin);
  r.budget.store(budget);
}

// The next range of worker `self` once its current one is done: true with
// its first byte and word budget set, false when no work is left. `fi` is
// the worker's stream; it may be moved.
bool NextRange(const Schedule &sc, const Vocabulary &voc, WorkerRange *ranges, long long count, long long self, long long share, FILE *fi,
               long long &begin, long long &budget) {
  WorkerRange &mine = ranges[self];
  long long p = mine.passes.load();
  while (p > 0 && !mine.passes.compare_exchange_weak(p, p - 1)) {
  }
  if (p > 1) {  // another pass over its own share
    begin = mine.share_begin;
    budget = share;
    StartRange(mine, begin, budget);
    return true;
  }
  char word[kMaxString];
  // Workers whose range the file ends before its budget: nothing to take there.
  std::vector<char> ends_early(static_cast<size_t>(count), 0);
  while (!sc.stopped.load(std::memory_order_relaxed)) {
    // A later pass of another worker, taken whole.
    for (long long v = 0; v < count; v++) {
      if (v == self) continue;
      long long q = ranges[v].passes.load();
      while (q > 1 && !ranges[v].passes.compare_exchange_weak(q, q - 1)) {
      }
      if (q > 1) {
        begin = ranges[v].share_begin;
        budget = share;
        StartRange(mine, begin, budget);
        return true;
      }
    }
    // Else the second half of the most that another has left.
    long long victim = -1, most = 2 * kSmallestHalf - 1;
    for (long long v = 0; v < count; v++) {
      if (v == self || ends_early[static_cast<size_t>(v)]) continue;
      const long long left = ranges[v].budget.load() - ranges[v].read.load();
      if (left > most) {
        most = left;
        victim = v;
      }
    }
    if (victim < 0) return false;
    WorkerRange &other = ranges[victim];
    long long b = other.budget.load();
    const long long at = other.pos.load(), read = other.read.load();
    if (b - read < 2 * kSmallestHalf) continue;  // it moved on meanwhile
    // Where the second half starts: half the words left past `at`. The
    // published count lags the stream by the words read ahead (at most
    // kAhead), so the taken half starts that many words early: a few words
    // may be read twice, none is left out.
    const long long half = (b - read) / 2;
    fseeko(fi, at, SEEK_SET);
    long long seen = 0;
    while (seen < half - kAhead) {
      ReadWord(word, fi);
      if (feof(fi)) break;
      if (SearchVocab(voc, word) != -1) seen++;
    }
    if (seen < half - kAhead) {
      ends_early[static_cast<size_t>(victim)] = 1;
      continue;
    }
    const long long from = ftello(fi);
    if (!other.budget.compare_exchange_strong(b, read + half)) continue;
    begin = from;
    budget = b - (read + half) + kAhead;
    StartRange(mine, begin, budget);
    return true;
  }
  return false;
}

// The losses of a run's passes (with -loss 1 or for a hook that asks for
// them), gathered from the workers' tallies at the
// end of each of their ranges. A worker on its own shares knows the pass it
// trains; one on work taken from others counts it in the pass the
// schedule's words have reached. At -debug 2 a pass's mean losses go to
// standard error once the schedule's words are past it, the rest when the
// workers are done (standard output's lines are fixed).
class LossBook {
 public:
  LossBook(const RunParts &run, bool print)
      : words_per_pass_(std::max(1LL, run.vocabulary.train_words)),
        passes_(static_cast<size_t>(std::max(1LL, run.settings.iter))),
        printed_(passes_.size(), false),
        print_(print) {}
  // The pass that the schedule's words `words` fall in, from 0.
  long long PassOf(long long words) const {
    return std::clamp((words - 1) / words_per_pass_, 0LL, static_cast<long long>(passes_.size()) - 1);
  }
  void Add(long long pass, const LossTally &t, long long words) {
    std::lock_guard<std::mutex> hold(lock_);
    passes_[static_cast<size_t>(std::clamp(pass, 0LL, static_cast<long long>(passes_.size()) - 1))].Add(t);
    for (size_t p = 0; p < passes_.size() && static_cast<long long>(p + 1) * words_per_pass_ <= words; p++) Print(p);
  }
  LossTally Pass(long long pass) {
    std::lock_guard<std::mutex> hold(lock_);
    return passes_[static_cast<size_t>(std::clamp(pass, 0LL, static_cast<long long>(passes_.size()) - 1))];
  }
  void Finish() {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t p = 0; p < passes_.size(); p++) {
      if (passes_[p].terms[kContextLoss] > 0) Print(p);
    }
  }

 private:
  void Print(size_t p) {
    if (printed_[p] || !print_) return;
    printed_[p] = true;
    const LossTally &t = passes_[p];
    std::string line = "Pass " + std::to_string(p + 1) + " mean loss: " + Figure(t.Mean(kContextLoss));
    const char *names[kLossKinds] = {nullptr, "synonym", "antonym", "relation"};
    for (int k = kSynonymLoss; k < kLossKinds; k++) {
      if (t.terms[k] > 0) line += std::string(", ") + names[k] + " " + Figure(t.Mean(k));
    }
    fprintf(stderr, "%s\n", line.c_str());
  }
  static std::string Figure(double x) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.6f", x);
    return buf;
  }

  const long long words_per_pass_;
  std::mutex lock_;
  std::vector<LossTally> passes_;
  std::vector<bool> printed_;
  const bool print_;
};

// The workers' meeting at the end of each pass, for a pass hook: the last
// to arrive calls it while the others wait. A worker that ends early (it
// failed, or the run was given up) leaves, so that no one waits for it; the
// hook is then not called, and the run ends.
class PassMeeting {
 public:
  PassMeeting(const PassHook &hook, const Schedule &sc, LossBook &book, long long workers)
      : hook_(hook),
        sc_(sc),
        book_(book),
        workers_(workers),
        present_(workers),
        states_(static_cast<size_t>(workers)) {}
  // Worker `index` has finished pass `pass` in `state`: false when the run
  // ends here.
  bool Arrive(long long index, long long pass, const WorkerState &state) {
    std::unique_lock<std::mutex> hold(lock_);
    states_[static_cast<size_t>(index)] = state;
    pass_ = pass;
    if (++arrived_ == present_) {
      Complete();
    } else {
      const long long round = round_;
      done_.wait(hold, [&] { return round_ != round; });
    }
    return !end_;
  }
  void Leave() {
    std::lock_guard<std::mutex> hold(lock_);
    present_--;
    if (arrived_ > 0 && arrived_ == present_) Complete();
  }

 private:
  // Under the lock, by the last to arrive. A throwing hook still lets the
  // others go before its error travels on.
  void Complete() {
    struct Release {
      PassMeeting &m;
      ~Release() {
        m.arrived_ = 0;
        m.round_++;
        m.done_.notify_all();
      }
    } release{*this};
    if (end_ || present_ < workers_ || sc_.stopped.load(std::memory_order_relaxed)) {
      end_ = true;
      return;
    }
    PassEnd e;
    e.pass = pass_;
    e.words_done = sc_.word_count_actual.load(std::memory_order_relaxed);
    e.alpha = Alpha(sc_);
    e.workers = states_;
    const LossTally losses = book_.Pass(pass_ - 1);
    for (int k = 0; k < kLossKinds; k++) e.loss[k] = losses.Mean(k);
    end_ = true;  // should the hook throw
    end_ = !hook_(e);
  }

  const PassHook &hook_;
  const Schedule &sc_;
  LossBook &book_;
  const long long workers_;
  std::mutex lock_;
  std::condition_variable done_;
  long long present_, arrived_ = 0, round_ = 0, pass_ = 0;
  bool end_ = false;
  std::vector<WorkerState> states_;
};

void TrainWorker(const RunParts &run, long long thread_index, WorkerRange *ranges, PassMeeting *meeting,
                 LossBook *book, bool take_loss, const PassOptions &passes);

}  // namespace

void TrainWorker(const RunParts &run, long long thread_index) {
  TrainWorker(run, thread_index, nullptr, nullptr, nullptr, false, PassOptions{});
}

namespace {

// Reads the next sentence into `sentence`: the vocabulary words up to the
// next sentence end or kMaxSentenceLength of them, each frequent word kept
// with its subsampling chance. Every word read counts in `words_read`.
TAMARISK_INLINE long long ReadSentence(TokenStream &tokens, const VocabEntry *words, long long *sentence,
                                       real sampling, real threshold, unsigned long long &random_state,
                                       long long &words_read) {
  long long size = 0;
  int word;
  while (NextToken(tokens, word)) {
    if (word == -1) continue;
    words_read++;
    if (word == 0) break;
    if (sampling > 0) {
      real cn = static_cast<real>(words[word].count);
      real keep = (sqrtf(cn / threshold) + 1) * threshold / cn;
      NextRandom(random_state);
      if (UniformFromState(random_state) > keep) continue;
    }
    sentence[size++] = word;
    if (size >= kMaxSentenceLength) break;
  }
  return size;
}

// At the end of a range (the words it holds read, or the file's end): the
// first byte and word budget of the next one, or false when the worker is
// done.
TAMARISK_INLINE bool NextPass(const RunParts &run, WorkerRange *ranges, long long thread_index, long long share,
                              long long offset, FILE *fi, long long &passes_left, long long &begin,
                              long long &budget) {
  begin = offset;
  budget = share;
  if (ranges != nullptr) {
    return NextRange(run.schedule, run.vocabulary, ranges, run.settings.num_threads, thread_index, share, fi, begin, budget);
  }
  return --passes_left != 0;
}

// The end of the file before the length it had when it was counted: it was
// cut short while training, and the passes would quietly train on a
// fraction of it.
void CheckNotShrunk(const RunParts &run, FILE *fi) {
  const long long size = run.vocabulary.file_size;
  if (ftello(fi) < size) {
    Fatal("ERROR: training data file %s shrank during training (%lld bytes left of %lld)",
          run.settings.train_file.c_str(), static_cast<long long>(ftello(fi)), size);
  }
}

// With `ranges` (one per worker) the workers share the passes as above;
// without, each trains its fixed share `iter` times (fewer when resumed
// after passes.first_pass), meeting the others at each pass end when there
// is a `meeting`.
void TrainWorker(const RunParts &run, long long thread_index, WorkerRange *ranges, PassMeeting *meeting,
                 LossBook *book, bool take_loss, const PassOptions &passes) {
  const Settings &st = run.settings;
  Schedule &sc = run.schedule;
  const long long threads = st.num_threads;
  FlushDenormals();
  write_prefetch = threads > 1 && HasWritePrefetch();
  LossTally tally;
  StepParts steps = MakeStepParts(run);
  if (take_loss) steps.tally = &tally;
  const StepParts &parts = steps;
  // Owned, so that a fatal error thrown in this thread frees them.
  AlignedArray<real> hidden_rel_buffer = AllocScratch(parts.n), hidden_buffer = AllocScratch(parts.n),
                     hidden_grad_buffer = AllocScratch(parts.n);
  std::unique_ptr<FILE, FileCloser> corpus(fopen(st.train_file.c_str(), "rb"));
  FILE *fi = corpus.get();
  if (fi == nullptr) {
    Fatal("ERROR: training data file %s cannot be opened again: %s", st.train_file.c_str(), ErrorText(errno));
  }
  const long long offset = ShareBegin(run, thread_index, threads);
  fseeko(fi, offset, SEEK_SET);
  auto tokens = std::make_unique<TokenStream>();
  tokens->file = fi;
  tokens->words_of = &run.vocabulary;
  ResetTokens(*tokens);
  WorkerState state;
  state.random_state = st.seed < 0 ? static_cast<unsigned long long>(thread_index)
                                    : SeededState(st.seed, 2 + static_cast<uint64_t>(thread_index));
  if (static_cast<size_t>(thread_index) < passes.workers.size()) state = passes.workers[static_cast<size_t>(thread_index)];
  unsigned long long random_state = state.random_state;
  WorkerScratch scratch{parts, hidden_buffer.get(), hidden_grad_buffer.get(), hidden_rel_buffer.get(), random_state};
  const ObjectiveList objectives = ActiveObjectives(st, run.knowledge, parts, threads > 1);
  std::vector<Objective *> active;
  for (const auto &o : objectives) active.push_back(o.get());
  Objective *const *const first_objective = active.data();
  const size_t objective_count = active.size();
  long long pass = passes.first_pass;
  long long passes_left = st.iter - pass;
  if (passes_left <= 0) return;
  long long words_read = 0, words_reported = 0;
  long long sentence[kMaxSentenceLength];
  CentreWord centre{0, sentence, 0, 0, 0};
  long long last_word = 0;
  const long long share = ShareWords(run, threads);
  const real sampling = st.sample;
  const real threshold = sampling * static_cast<real>(run.vocabulary.train_words);
  const VocabEntry *const words = parts.words;
  const long long win = parts.window;

  while (true) {
    if (centre.sentence_size == 0) {
      if (ranges != nullptr) {
        ranges[thread_index].read.store(words_read, std::memory_order_relaxed);
        ranges[thread_index].pos.store(ftello(fi), std::memory_order_relaxed);
      }
      centre.sentence_size = ReadSentence(*tokens, words, sentence, sampling, threshold, random_state, words_read);
      centre.cursor = 0;
    }
    if (tokens->ended ||
        words_read > (ranges != nullptr ? ranges[thread_index].budget.load(std::memory_order_relaxed) : share)) {
      if (tokens->ended) CheckNotShrunk(run, fi);
      const long long words_now =
          sc.word_count_actual.fetch_add(words_read - words_reported, std::memory_order_relaxed) + words_read -
          words_reported;
      if (book != nullptr) {
        book->Add(ranges != nullptr ? book->PassOf(words_now) : pass, tally, words_now);
        tally = LossTally{};
      }
      if (meeting != nullptr) {
        for (size_t o = 0; o < objective_count; o++) first_objective[o]->Merge();
        state.random_state = random_state;
        state.words += words_read;
        if (!meeting->Arrive(thread_index, pass + 1, state)) break;
      }
      pass++;
      long long begin, budget;
      if (!NextPass(run, ranges, thread_index, share, offset, fi, passes_left, begin, budget)) break;
      fseeko(fi, begin, SEEK_SET);
      ResetTokens(*tokens);
      words_read = words_reported = 0;
      centre.sentence_size = 0;
      continue;
    }
    if (centre.sentence_size > 0) {
      centre.word = last_word = sentence[centre.cursor];
      centre.window_shrink = static_cast<long long>(NextRandom(random_state) % win);
      for (size_t o = 0; o < objective_count && first_objective[o]->Train(centre, scratch); o++) {
      }
    }
    if (++centre.cursor >= centre.sentence_size) centre.sentence_size = 0;
    if (words_read - words_reported > kProgressWords) {
      ProgressUpdate(run, words_read - words_reported, last_word);
      words_reported = words_read;
      // Another worker failed: the run ends with its error.
      if (sc.stopped.load(std::memory_order_relaxed)) break;
    }
  }
}

}  // namespace

namespace {

struct WorkerFailure {
  Schedule &sc;
  std::mutex lock;
  std::exception_ptr first;
  void Record(std::exception_ptr e) {
    std::lock_guard<std::mutex> hold(lock);
    if (!first) first = e;
    sc.stopped.store(true, std::memory_order_relaxed);
  }
};

struct WorkerStart {
  const RunParts *run;
  long long index;
  WorkerFailure *failure;
  WorkerRange *ranges;
  PassMeeting *meeting;
  LossBook *book;
  bool take_loss;
  const PassOptions *passes;
};

void CatchingWorker(const WorkerStart &w) {
  try {
    TrainWorker(*w.run, w.index, w.ranges, w.meeting, w.book, w.take_loss, *w.passes);
  } catch (...) {
    w.failure->Record(std::current_exception());
  }
  if (w.meeting != nullptr) w.meeting->Leave();
}

}  // namespace

void RunWorkers(const RunParts &run, long long threads, const PassOptions &passes) {
  WorkerFailure failure{run.schedule, {}, {}};
  // Long-lived workers with their own failure and stop handling, not ParallelPieces.
  std::vector<WorkerStart> starts;
  std::vector<std::thread> workers;
  starts.reserve(static_cast<size_t>(threads));
  workers.reserve(static_cast<size_t>(threads));
  // A hook meets the workers' losses in the book even when none are taken.
  const bool take_loss = run.settings.loss != 0 || passes.take_loss;
  const bool print_loss = run.settings.loss != 0 && run.settings.debug_mode > 1 && !run.settings.quiet;
  std::unique_ptr<LossBook> book;
  if (passes.on_pass || take_loss) book = std::make_unique<LossBook>(run, print_loss);
  std::unique_ptr<PassMeeting> meeting;
  if (passes.on_pass) meeting = std::make_unique<PassMeeting>(passes.on_pass, run.schedule, *book, threads);
  // One worker alone keeps its single share and its exactly reproducible runs.
  std::unique_ptr<WorkerRange[]> ranges;
  if (threads > 1 && threads == run.settings.num_threads && meeting == nullptr) {
    ranges.reset(new WorkerRange[static_cast<size_t>(threads)]);
    for (long long a = 0; a < threads; a++) {
      WorkerRange &r = ranges[static_cast<size_t>(a)];
      r.share_begin = ShareBegin(run, a, threads);
      r.pos.store(r.share_begin);
      r.budget.store(ShareWords(run, threads));
      r.passes.store(run.settings.iter - passes.first_pass);
    }
  }
  for (long long a = 0; a < threads; a++) {
    starts.push_back(WorkerStart{&run, a, &failure, ranges.get(), meeting.get(), book.get(), take_loss, &passes});
    try {
      workers.emplace_back(CatchingWorker, std::cref(starts.back()));
    } catch (const std::system_error &e) {
      try {
        Fatal("ERROR: cannot start worker thread %lld of %lld: %s (fewer -threads may fit)", a + 1, threads,
              ErrorText(e.code().value()));
      } catch (...) {
        failure.Record(std::current_exception());
      }
      // The workers not started never arrive.
      for (long long b = a; b < threads && meeting != nullptr; b++) meeting->Leave();
      break;
    }
  }
  for (std::thread &t : workers) t.join();
  if (failure.first) std::rethrow_exception(failure.first);
  if (book != nullptr && !run.schedule.stopped.load(std::memory_order_relaxed)) book->Finish();
}

}  // namespace tamarisk
