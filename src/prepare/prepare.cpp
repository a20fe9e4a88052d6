/*
 * Turns raw text into a training corpus in one normalising pass and, when asked, further passes
 * that join frequent word pairs. Each pass streams chunks from a ChunkReader through RunOrdered
 * into a PassOutput and returns its token and pair counts, from which the next pass's phrases are
 * chosen; the text itself travels between passes in a temporary file. Counts are kept per thread
 * and merged, the pair counts within a memory bound. The corpus is committed at the very end, so
 * an error on the way leaves it uncommitted. Errors travel as exceptions and become a status in
 * the public functions.
 */
#include "prepare/prepare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/file.h"
#include "lexicon/wordnet.h"
#include "corpus/input.h"
#include "prepare/pipeline.h"
#include "tool/files.h"
#include "tool/options.h"

namespace tamarisk {

namespace {

const char kUsage[] =
    "tamarisk-prepare: a training corpus for tamarisk from raw text\n"
    "\n"
    "usage: tamarisk-prepare [options] [-output FILE] [INPUT]...\n"
    "\n"
    "INPUT is a file, a directory (every file below it, in sorted order) or '-' for\n"
    "standard input (the default); gzip, xz, zstd and bzip2 files are recognised by\n"
    "their first bytes and decompressed. Text is read as UTF-8; invalid bytes become\n"
    "U+FFFD and are counted.\n"
    "\n";
const char kUsageEnd[] =
    "\n"
    "Statistics go to standard error.\n";

using Settings = PrepareOptions;

// Compares the value with each name in turn and returns the value paired with it. The names passed
// over are collected on the way, so that when none matches the message can list them all.
template <typename E>
E ParseChoice(const std::string &opt, const std::string &value,
              std::initializer_list<std::pair<const char *, E>> choices) {
  std::string names;
  for (const auto &[name, e] : choices) {
    if (value == name) return e;
    names += names.empty() ? "" : ", ";
    names += name;
  }
  throw InputError(opt + " takes one of " + names + ", not '" + value + "'");
}

// The settings, or the exit status when the command line is done (usage,
// version, or a message already written).
std::optional<tool::Status> ParseArgs(const std::vector<std::string> &args, tool::Sink &sink, Settings &s,
                                      tool::ParseMode mode) {
  std::string case_mode = "lower", accents = "keep", punct = "drop", joiners = s.norm.joiners, digits = "keep",
              unit = "line";
  // Numbers are read as long long and narrowed after parsing. The 0 in threads lies outside the
  // range 1 to 1024 given below, so it still means "not given" afterwards.
  long long threads = 0, max_line = static_cast<long long>(s.norm.max_line), passes = 0, memory = 1024,
            progress = 1, skip_unreadable = 0;
  tool::CommandLine cl("tamarisk-prepare", kUsage, kUsageEnd);
  cl.Text("-output", &s.output,
          {"FILE",
           "the corpus (default: standard output); written under a\n"
           "temporary name and renamed into place when complete"});
  cl.Integer("-threads", &threads, 1, 1024, {"N", "threads", "the number of cores"});
  cl.Choice("-case", &case_mode, {"keep", "lower", "fold"},
            {"MODE",
             "keep, lower (lower case) or fold (Unicode case folding\n"
             "with compatibility forms: Stra\xC3\x9F" "e -> strasse)"});
  cl.Choice("-accents", &accents, {"keep", "strip"}, {"MODE", "keep or strip (caf\xC3\xA9 -> cafe)"});
  cl.Choice("-punct", &punct, {"drop", "split", "keep"},
            {"MODE",
             "drop (punctuation separates words), split (each run of\n"
             "one punctuation character is a token) or keep (only\n"
             "white space separates words)"});
  cl.Text("-joiners", &joiners,
          {"CHARS",
           "characters kept between two word characters, 'none' for\n"
           "none (default {default} : well-known, don't)"});
  cl.Choice("-digits", &digits, {"keep", "drop", "fold"},
            {"MODE",
             "keep, drop (digits separate words) or fold (every\n"
             "number, 3.14 or 1,000 too, becomes 0)"});
  cl.Choice("-unit", &unit, {"line", "paragraph", "sentence"},
            {"UNIT",
             "what one output line holds: line (an input line),\n"
             "paragraph (input lines up to a blank line) or sentence"});
  cl.Integer("-max-line", &max_line, 0, 1LL << 40,
             {"N", "at most N tokens a line, longer ones are broken; 0 = no\nlimit"});
  cl.Integer("-phrases", &passes, 0, 10, {"N", "N passes joining frequent pairs of words with '_'"});
  cl.Real("-phrase-threshold", &s.phrases.threshold, 0, 1e300,
          {"X", "join a pair when (count(ab) - D) * tokens / (count(a) *\ncount(b)) > X"});
  cl.Real("-phrase-discount", &s.phrases.discount, 0, 1e300, {"D", "D in that score"});
  cl.Integer("-phrase-memory", &memory, 1, 1LL << 30,
             {"MB",
              "memory for the pair counts of all threads together; the\n"
              "rarest pairs are dropped when it is full"});
  cl.Text("-save-phrases", &s.save_phrases, {"FILE", "the phrases found: 'phrase count score' lines"});
  cl.Integer("-skip-unreadable", &skip_unreadable, 0, 1,
             {"N",
              "1 = files and folders inside an input folder that cannot\n"
              "be read are left out and counted in a warning (0: they\n"
              "are an error)"});
  cl.Text("-wordnet", &s.wordnet, {"DIR", "report how many WordNet lemmas appear in the output"});
  cl.Integer("-progress", &progress, 0, 1, {"N", "1 = a progress line on standard error"});
  cl.Positional(&s.inputs);
  // Some options are written straight into s while parsing, so s may be partly changed when this
  // returns a status.
  if (std::optional<tool::Status> done = cl.Parse(args, sink, mode)) return done;
  s.norm.case_mode = ParseChoice("-case", case_mode,
                                 {std::pair{"keep", CaseMode::kKeep}, std::pair{"lower", CaseMode::kLower},
                                  std::pair{"fold", CaseMode::kFold}});
  s.norm.strip_accents = ParseChoice("-accents", accents, {std::pair{"keep", false}, std::pair{"strip", true}});
  s.norm.punct = ParseChoice("-punct", punct,
                             {std::pair{"drop", PunctMode::kDrop}, std::pair{"split", PunctMode::kSplit},
                              std::pair{"keep", PunctMode::kKeep}});
  // Comes before the check below, which would refuse the letters of the word "none".
  if (joiners == "none") joiners.clear();
  // The Normaliser holds its joiner flags in an array of 128, so each joiner has to be a single
  // ASCII byte. The cast matters too: ispunct is undefined for a negative char.
  for (char c : joiners)
    if (static_cast<unsigned char>(c) >= 128 || !ispunct(static_cast<unsigned char>(c)))
      throw InputError("-joiners takes ASCII punctuation characters or 'none', not '" + joiners + "'");
  s.norm.joiners = joiners;
  s.norm.digits = ParseChoice("-digits", digits,
                              {std::pair{"keep", DigitMode::kKeep}, std::pair{"drop", DigitMode::kDrop},
                               std::pair{"fold", DigitMode::kFold}});
  s.norm.unit = ParseChoice("-unit", unit,
                            {std::pair{"line", LineUnit::kLine}, std::pair{"paragraph", LineUnit::kParagraph},
                             std::pair{"sentence", LineUnit::kSentence}});
  s.norm.max_line = static_cast<size_t>(max_line);
  s.phrases.passes = static_cast<int>(passes);
  // The option counts units of 2^20 bytes: the default 1024 gives 1073741824.
  s.phrases.memory_bytes = static_cast<size_t>(memory) << 20;
  s.progress = progress != 0;
  s.skip_unreadable = skip_unreadable != 0;
  if (s.inputs.empty()) s.inputs.push_back("-");
  // hardware_concurrency may return 0 when the number of cores is unknown; the maximum with 1
  // keeps at least one worker.
  s.threads = threads > 0 ? static_cast<int>(threads)
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::nullopt;
}

std::string Megabytes(uint64_t bytes) {
  char buf[32];
  // Decimal megabytes, unlike the memory option: 1500000 bytes give "1.5 MB".
  snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  return buf;
}

// A file written by one pass: the final output or a temporary one read by
// the next pass.
class PassOutput {
 public:
  // An empty name means standard output, which stays non-positional even when redirected to a
  // file, so its chunks are written one after another. For a named output path_ is where the bytes
  // really are until the commit: the temporary name if there is one.
  explicit PassOutput(const std::string &name) : name_(name) {
    if (name.empty()) {
      file_ = stdout;
      return;
    }
    if (!OpenOutput(out_, name)) throw InputError(name + ": " + strerror(errno));
    file_ = out_.file;
    path_ = out_.temporary.empty() ? name : out_.temporary;
    struct stat st;
    // Writing at an offset needs a regular file; a pipe or device has no positions, so it falls
    // back to ordered writes.
    positional_ = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  }
  // Whether chunks may be written at their offsets by several threads.
  bool positional() const { return positional_; }
  // Hands out adjacent ranges: after sizes 100 and 50 the offsets are 0 and 100, and the next
  // chunk starts at 150. There is no lock, so calls must come from one thread and in output order,
  // as the write callback of RunPass makes them.
  uint64_t Reserve(size_t bytes) {
    uint64_t at = size_;
    size_ += bytes;
    return at;
  }
  // pwrite leaves the file position alone, so several threads can share the descriptor as long as
  // their ranges are disjoint, which Reserve provides. One call may write less than asked, hence
  // the loop.
  void WriteAt(const std::string &s, uint64_t offset) {
    for (size_t done = 0; done < s.size();) {
      ssize_t n = pwrite(fileno(file_), s.data() + done, s.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 sets no errno and would make the loop spin, so it is reported as an I/O
      // error.
      if (n <= 0) throw InputError(name_ + ": write error: " + strerror(n < 0 ? errno : EIO));
      done += static_cast<size_t>(n);
    }
  }
  // Also runs when an exception unwinds a pass, so an output still open is discarded rather than
  // left half written. Intermediate files end here as well, since they are not committed.
  ~PassOutput() {
    if (out_.file != nullptr) DiscardOutput(out_);
  }
  void Write(const std::string &s) {
    if (s.empty()) return;
    if (fwrite(s.data(), 1, s.size(), file_) != s.size())
      throw InputError((name_.empty() ? std::string("standard output") : name_) + ": write error: " +
                         strerror(errno));
  }
  // The name to read the pass back from.
  const std::string &Finish() {
    // Text from Write may still sit in the stdio buffer, and the next pass opens the file by name,
    // so it has to be flushed first. The file stays open and this object must outlive the reading.
    if (fflush(file_) != 0) throw InputError(name_ + ": write error: " + strerror(errno));
    return path_;
  }
  void Commit() {
    if (name_.empty()) {
      // ferror also catches a failure of an earlier write that this flush would not report.
      if (fflush(stdout) != 0 || ferror(stdout)) throw InputError("standard output: write error");
      return;
    }
    if (!CommitOutput(out_)) throw InputError(name_ + ": " + strerror(errno));
  }

 private:
  std::string name_, path_;
  OutputFile out_;
  FILE *file_ = nullptr;
  bool positional_ = false;
  uint64_t size_ = 0;
};

// The progress line: bytes read so far and the rate, once a second after
// the first two seconds.
class Progress {
 public:
  Progress(tool::Sink &sink, bool on, std::string what) : sink_(sink), on_(on), what_(std::move(what)) {}
  // Update leaves the cursor on its line, so a line feed is due if anything was shown.
  ~Progress() {
    if (shown_) sink_.Progress("\n");
  }
  void Update(uint64_t bytes) {
    if (!on_) return;
    auto now = Clock::now();
    double t = std::chrono::duration<double>(now - start_).count();
    // last_ starts equal to start_, so the first line appears at two seconds and the next at least
    // one second later. Updates come once per chunk, so a slow chunk stretches the gap.
    if (t < 2 || std::chrono::duration<double>(now - last_).count() < 1) return;
    last_ = now;
    char buf[128];
    // The rate is the average since the start: 300 MB after 4 seconds show as 75.0 MB/s. The
    // carriage return makes each line overwrite the one before.
    snprintf(buf, sizeof buf, "\r%s: %.0f MB, %.1f MB/s  ", what_.c_str(), bytes / 1e6, bytes / 1e6 / t);
    sink_.Progress(buf);
    shown_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  tool::Sink &sink_;
  bool on_, shown_ = false;
  std::string what_;
  // Members are initialised in the order declared, so start_ must stand before last_, which copies
  // it.
  Clock::time_point start_ = Clock::now(), last_ = start_;
};

// What a pass leaves for the next step: tokens, pairs and count are the inputs of PhraseScore, the
// rest is for the messages.
struct PassResult {
  CountTable tokens;  // every token written
  PairTable pairs;    // neighbouring joinable tokens, when counted
  uint64_t lines = 0, count = 0, invalid = 0, joined = 0;
  uint64_t prune_floor = 0;  // pairs seen fewer times were dropped
  uint64_t forced_cuts = 0;  // lines or paragraphs cut for their length
  size_t forced_cut_bytes = 0;
};

// One pass over `files`: normalisation when `chosen` is null, otherwise the
// joining of the chosen pairs. Counts pairs when `count_pairs`.
PassResult RunPass(const Settings &s, const std::vector<std::string> &files, const CountTable *chosen,
                   bool count_pairs, PassOutput &output, tool::Sink &sink, const std::string &what,
                   uint64_t *raw_bytes, uint64_t *text_bytes, PhraseNames *names) {
  const int threads = s.threads;
  // The input of a joining pass is text already normalised, where a line is complete in itself and
  // pairs do not cross its end, so cutting at any line end is enough. Chunks are about 2 MiB,
  // which puts the forced cut at 32 MiB.
  ChunkReader reader(files, chosen != nullptr || s.norm.unit == LineUnit::kLine, size_t(2) << 20);
  std::vector<TokenCounter> counters(threads);
  PassResult r;
  // -phrase-memory bounds every pair table together, at its peak: the
  // shared table may use half (and half as much again while it grows or is
  // pruned), the threads' own tables a sixth between them (the same).
  const size_t shared_bytes = s.phrases.memory_bytes / 2;
  // With 1024 MiB and 4 threads the shared table may take 512 MiB and each thread about 42.7 MiB.
  // At one and a half times that, the peaks are 768 and 256 MiB, together the whole bound.
  const size_t local_bytes = s.phrases.memory_bytes / 6 / static_cast<size_t>(threads);
  struct SharedPairs : PairSink {
    std::mutex mutex;
    PairTable *table;
    size_t max_bytes;
    uint64_t *floor;
    // Called by the workers, hence the lock. MergeWithin may drop the rarest pairs and then raises
    // *floor. The caller's table keeps its capacity, so refilling it needs no new memory.
    void Flush(PairTable &pairs) override {
      std::lock_guard<std::mutex> lock(mutex);
      table->MergeWithin(pairs, max_bytes, floor);
      pairs.Clear();
    }
  } shared;
  shared.table = &r.pairs;
  shared.max_bytes = shared_bytes;
  shared.floor = &r.prune_floor;
  std::vector<PairTable> local_pairs;
  std::vector<std::unique_ptr<Normaliser>> normalisers;
  for (int t = 0; t < threads; t++) {
    normalisers.push_back(std::make_unique<Normaliser>(s.norm));
    // The starting size must respect the bound too: 1 MiB over 64 threads leaves 2730 bytes each,
    // room for 64 slots of 32 bytes rather than 1024.
    if (count_pairs) local_pairs.emplace_back(std::min<size_t>(1024, PairTable::SlotsWithin(local_bytes)));
  }
  // A second loop, because the pointers into local_pairs would dangle if the vector still grew
  // after they were taken.
  for (int t = 0; t < threads && count_pairs; t++) {
    counters[t].pairs = &local_pairs[t];
    counters[t].sink = &shared;
    counters[t].pair_bytes = local_bytes;
  }
  // As with the counters, each worker uses the element of its own number, so these need no lock.
  std::vector<uint64_t> joined(threads, 0);
  std::vector<PhraseNames> local_names(names != nullptr ? threads : 0);
  Progress progress(sink, s.progress, what);
  uint64_t read_so_far = 0;
  RunOrdered(
      threads, [&](std::string &chunk) { return reader.Next(chunk); },
      [&](int t, Chunk &c) {
        if (chosen == nullptr)
          c.invalid = normalisers[t]->Run(c.in, c.out, counters[t]);
        else
          joined[t] += JoinPhrases(c.in, *chosen, c.out, counters[t], names != nullptr ? &local_names[t] : nullptr);
        // Empties the thread's table after each chunk, so when RunOrdered returns every pair is in
        // r.pairs and the local tables need no merge of their own.
        if (count_pairs) shared.Flush(local_pairs[t]);
      },
      [&](Chunk &c) {
        // This callback runs on the calling thread, one chunk at a time in input order, so plain
        // additions and Reserve are enough.
        r.invalid += c.invalid;
        read_so_far += c.in.size();
        progress.Update(read_so_far);
        // Returning true sends the chunk on to the last callback, where the workers write at their
        // offsets in parallel. Otherwise the text goes out here, in order, and the chunk is free
        // at once.
        if (output.positional()) {
          c.offset = output.Reserve(c.out.size());
          return true;
        }
        output.Write(c.out);
        return false;
      },
      [&](Chunk &c) { output.WriteAt(c.out, c.offset); });
  for (int t = 0; t < threads; t++) {
    r.tokens.Merge(counters[t].tokens);
    // Frees this thread's table before the next is merged, so that the merged table does not grow
    // beside all of them.
    counters[t].tokens = CountTable();
    r.lines += counters[t].lines;
    r.count += counters[t].count;
    r.joined += joined[t];
    if (names != nullptr) names->merge(local_names[t]);
  }
  r.forced_cuts = reader.forced_cuts();
  r.forced_cut_bytes = reader.forced_cut_bytes();
  // The reader adds a file's raw bytes when it reaches the file's end, so the total is complete
  // only now that all reading is over.
  if (raw_bytes) *raw_bytes = reader.raw_bytes();
  if (text_bytes) *text_bytes = reader.text_bytes();
  return r;
}

struct Phrase {
  uint64_t key, a, b, count;
  double score;
};

std::string AsciiLower(std::string w) {
  // Bytes outside A to Z, including those of UTF-8 sequences, stay as they are.
  for (char &c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return w;
}

// The lemmas of a WordNet database, lower-cased as tamarisk-lexicon -lower 1
// writes them.
std::unordered_set<std::string> WordnetLemmas(const std::string &dir) {
  WordnetDatabase db = ReadWordnet(dir);
  // A set, because a word can occur in several synsets and should count once in the report.
  std::unordered_set<std::string> lemmas;
  for (const WordnetSynset &syn : db.synsets)
    for (const std::string &w : syn.words) lemmas.insert(AsciiLower(w));
  return lemmas;
}

// Looks each lemma up by the hash of its spelling. Multiword lemmas carry '_' between their words,
// just as JoinPhrases writes them, so they match once phrases have been joined. A count of 5 or
// more is also included in the number that appear.
void ReportWordnet(const std::unordered_set<std::string> &lemmas, const CountTable &tokens, std::ostream &err) {  uint64_t multi = 0, multi_seen = 0, multi_five = 0, single = 0, single_seen = 0;
  for (const std::string &w : lemmas) {
    uint64_t c = tokens.Get(TokenHash(w));
    if (w.find('_') != std::string::npos) {
      ++multi;
      multi_seen += c > 0;
      multi_five += c >= 5;
    } else {
      ++single;
      single_seen += c > 0;
    }
  }
  err << "wordnet: " << multi_seen << " of " << multi << " multiword lemmas appear (" << multi_five
      << " at least 5 times), " << single_seen << " of " << single << " single-word lemmas\n";
}

}  // namespace

double PhraseScore(uint64_t pair, uint64_t a, uint64_t b, uint64_t tokens, double discount) {
  // The score -1 cannot pass a threshold, since those start at 0. It covers pairs the discount
  // uses up and words without a count, which would divide by zero.
  if (a == 0 || b == 0 || static_cast<double>(pair) <= discount) return -1;
  // Pair 25, discount 5, 1000000 tokens and word counts 100 and 50 give 20 * 1000000 / 5000 =
  // 4000. Working in double keeps the product of two large counts from overflowing.
  return (static_cast<double>(pair) - discount) * static_cast<double>(tokens) /
         (static_cast<double>(a) * static_cast<double>(b));
}

// Goes through each line from left to right and joins greedily: a word used in one phrase is not
// available to the next. With (a, b) and (b, c) both chosen, "a b c" becomes "a_b c". Longer
// phrases arise over several passes, as a joined token counts as one word in the next pass.
uint64_t JoinPhrases(std::string_view in, const CountTable &chosen, std::string &out, TokenCounter &counter,
                     PhraseNames *names) {
  uint64_t joined = 0;
  std::vector<std::string_view> tokens;
  std::vector<uint64_t> hashes;
  size_t i = 0;
  while (i < in.size()) {
    size_t end = in.find('\n', i);
    // The last line of a chunk may lack its line feed; it is handled like the others and gets one
    // on output.
    if (end == std::string_view::npos) end = in.size();
    tokens.clear();
    hashes.clear();
    for (size_t p = i; p < end;) {
      size_t q = in.find(' ', p);
      if (q == std::string_view::npos || q > end) q = end;
      // Two blanks in a row would give an empty token, which is skipped.
      if (q > p) {
        tokens.push_back(in.substr(p, q - p));
        hashes.push_back(TokenHash(tokens.back()));
      }
      p = q + 1;
    }
    for (size_t k = 0; k < tokens.size();) {
      if (k > 0) out += ' ';
      size_t start = out.size();
      out += tokens[k];
      // PairHash does not return 0, so 0 can stand for "no word follows".
      uint64_t key = k + 1 < tokens.size() ? PairHash(hashes[k], hashes[k + 1]) : 0;
      if (key != 0 && chosen.Contains(key)) {
        out += '_';
        out += tokens[k + 1];
        // The first spelling met is kept, and the test spares building a string each time the
        // phrase comes up again.
        if (names != nullptr && names->count(key) == 0) names->emplace(key, out.substr(start));
        ++joined;
        k += 2;
      } else {
        k += 1;
      }
      // The view is taken after all appends for this token, because growing out may move its
      // bytes. The counter sees the token as written, joined or not.
      counter.Token(std::string_view(out).substr(start));
    }
    if (!tokens.empty()) {
      out += '\n';
      counter.LineEnd();
    }
    i = end + 1;
  }
  return joined;
}

namespace {

void Run(const Settings &s, tool::Sink &sink) {
  tool::ReportStream err(sink);
  std::vector<std::string> warnings;
  std::vector<std::string> files = ExpandInputs(s.inputs, s.skip_unreadable, &warnings);
  for (const std::string &w : warnings) sink.Warning(w);
  // Inputs are read while the output is written, and a directory may
  // hold the output of an earlier run: an output that is an input would
  // replace it.
  std::vector<tool::NamedFile> read, written = {{"-output", s.output}, {"-save-phrases", s.save_phrases}};
  // Standard input has no file name to compare, so "-" is left out.
  for (const std::string &f : files)
    if (f != "-") read.emplace_back("an input", f);
  std::string same;
  if (!tool::CheckDistinctFiles(read, written, &same)) throw InputError(same);
  std::unordered_set<std::string> lemmas;
  // Read before the first pass, so that a database that cannot be read ends the run before any
  // text is processed.
  if (!s.wordnet.empty()) lemmas = WordnetLemmas(s.wordnet);
  // Intermediate passes are written next to the output, or in the
  // temporary directory when the output is not a regular file.
  std::string pass_base;
  if (s.phrases.passes > 0) {
    if (!s.output.empty() && WrittenThroughTemporary(s.output))
      pass_base = s.output + ".pass";
    else
      pass_base = (std::filesystem::temp_directory_path() / "tamarisk-prepare.pass").string();
  }
  uint64_t raw = 0, text = 0;
  auto first = std::make_unique<PassOutput>(s.phrases.passes > 0 ? pass_base : s.output);
  // Pairs are counted only when a joining pass will follow to use them.
  PassResult r =
      RunPass(s, files, nullptr, s.phrases.passes > 0, *first, sink, "normalising", &raw, &text, nullptr);
  uint64_t invalid = r.invalid, forced_cuts = r.forced_cuts;
  const size_t forced_cut_bytes = r.forced_cut_bytes;
  char line[256];
  snprintf(line, sizeof line, "input: %zu file%s, %s read, %s of text, %llu invalid UTF-8 byte%s replaced\n",
           files.size(), files.size() == 1 ? "" : "s", Megabytes(raw).c_str(), Megabytes(text).c_str(),
           static_cast<unsigned long long>(invalid), invalid == 1 ? "" : "s");
  err << line;

  std::unique_ptr<PassOutput> previous = std::move(first);
  // Phrases of all passes together, keyed by pair hash; names, filled during the joining passes,
  // holds their spelling under the same keys.
  std::unordered_map<uint64_t, Phrase> all_phrases;
  PhraseNames names;
  for (int pass = 1; pass <= s.phrases.passes; pass++) {
    std::vector<Phrase> found;
    // Pairs, word counts and the token total all come from the pass before, so the score describes
    // the very text that is about to be joined.
    r.pairs.ForEach([&](const PairSlot &slot) {
      double score = PhraseScore(slot.count, r.tokens.Get(slot.a), r.tokens.Get(slot.b), r.count, s.phrases.discount);
      if (score > s.phrases.threshold) found.push_back({slot.key, slot.a, slot.b, slot.count, score});
    });
    CountTable chosen;
    for (const Phrase &p : found) chosen.Add(p.key, p.count);
    // The next pass counts its pairs within the same bound.
    r.pairs = PairTable();
    std::string from = previous->Finish();
    // The last pass writes the real output and counts no pairs, as nothing would read them.
    bool last = pass == s.phrases.passes;
    auto next = std::make_unique<PassOutput>(last ? s.output : pass_base);
    PassResult joined = RunPass(s, {from}, &chosen, !last, *next, sink, "phrase pass " + std::to_string(pass),
                                nullptr, nullptr, s.save_phrases.empty() ? nullptr : &names);
    // The floor is taken from r, whose pairs the phrases were chosen from, not from the pass just
    // run. A floor of 2 prints as "fewer than 3 times". The temporary string behind c_str() lives
    // until the call is over.
    snprintf(line, sizeof line, "phrases pass %d: %zu phrases, %llu pairs joined%s\n", pass, found.size(),
             static_cast<unsigned long long>(joined.joined),
             r.prune_floor > 0 ? (", pairs seen fewer than " + std::to_string(r.prune_floor + 1) +
                                  " times dropped from full counts").c_str()
                               : "");
    err << line;
    // emplace keeps the count and score of the first pass that found a phrase.
    for (const Phrase &p : found) all_phrases.emplace(p.key, p);
    // Destroys the file just read, which is why this waits until the pass is over.
    previous = std::move(next);
    joined.invalid = r.invalid;
    forced_cuts += joined.forced_cuts;
    r = std::move(joined);
  }
  if (!s.save_phrases.empty()) {
    // Phrases are counted by the hashes of their words; their spelling is
    // the one met when they were first joined.
    std::vector<std::pair<std::string, Phrase>> list;
    // A phrase can be chosen and still not be joined, when its first word was each time taken by
    // the phrase before it. It then has no spelling and is left out.
    for (const auto &[key, p] : all_phrases)
      if (auto it = names.find(key); it != names.end()) list.emplace_back(it->second, p);
    // Best score first, equal scores by name, so the order does not depend on the hash map.
    std::sort(list.begin(), list.end(), [](const auto &x, const auto &y) {
      return x.second.score != y.second.score ? x.second.score > y.second.score : x.first < y.first;
    });
    // Written and committed before the corpus, so an error here leaves the corpus uncommitted.
    PassOutput saved(s.save_phrases);
    std::string listing;
    for (const auto &[name, p] : list) {
      snprintf(line, sizeof line, " %llu %.3f\n", static_cast<unsigned long long>(p.count), p.score);
      listing += name;
      listing += line;
    }
    saved.Write(listing);
    saved.Commit();
  }
  // Without phrase passes this is the output of the first pass, otherwise that of the last; both
  // were opened under the name of the final output.
  previous->Commit();
  if (forced_cuts > 0) {
    // No limit on the line length still has one: the text of a line is
    // held whole, and memory is not endless.
    snprintf(line, sizeof line,
             "warning: %llu cut%s in lines%s longer than %zu MiB: each piece is an output line of its own",
             static_cast<unsigned long long>(forced_cuts), forced_cuts == 1 ? "" : "s",
             s.norm.unit == LineUnit::kLine ? "" : " or paragraphs", forced_cut_bytes >> 20);
    sink.Warning(line);
  }
  // r now describes the last pass, so joined phrases count as single tokens here.
  snprintf(line, sizeof line, "output: %llu lines, %llu tokens, %zu distinct tokens\n",
           static_cast<unsigned long long>(r.lines), static_cast<unsigned long long>(r.count), r.tokens.size());
  err << line;
  if (!s.wordnet.empty()) ReportWordnet(lemmas, r.tokens, err);
}

}  // namespace

std::optional<tool::Status> ParsePrepareOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                PrepareOptions *o, tool::ParseMode mode) {
  // Errors in option values come as InputError and turn into a status; *o may be partly filled by
  // then.
  try {
    return ParseArgs(args, sink, *o, mode);
  } catch (const InputError &e) {
    return tool::Status::Failed(e.what());
  }
}

tool::Status Prepare(const PrepareOptions &o, tool::Sink &sink) {
  // The handlers go from special to general: bad_alloc derives from std::exception and would lose
  // its own message if the general one stood first.
  try {
    Run(o, sink);
    return tool::Status();
  } catch (const InputError &e) {
    return tool::Status::Failed(e.what());
  } catch (const LexiconError &e) {
    return tool::Status::Failed(e.what());
  } catch (const std::bad_alloc &) {
    return tool::Status::Failed("out of memory");
  } catch (const std::exception &e) {
    // Anything else a library call throws ends this call, not the process.
    return tool::Status::Failed(e.what());
  }
}

int RunPrepare(const std::vector<std::string> &args, tool::Sink &sink) {
  PrepareOptions o;
  // A status here means the run is over, which includes the usage text and need not be a failure.
  if (std::optional<tool::Status> done = ParsePrepareOptions(args, sink, &o)) return tool::ExitStatus(*done, sink);
  return tool::ExitStatus(Prepare(o, sink), sink);
}

int PrepareMain(int argc, char **argv) {
  tool::StderrSink sink("tamarisk-prepare");
  // An interrupted run leaves no temporary behind.
  InstallSignalCleanup();
  // The program name in argv[0] is left out, as the parser expects arguments alone.
  return RunPrepare(std::vector<std::string>(argv + 1, argv + argc), sink);
}

}  // namespace tamarisk
