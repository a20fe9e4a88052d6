/*
 * Builds a single HTML page that maps word vectors in two dimensions, for one vector file or two
 * to compare. Write does the work in order: check the options, read the pair lists, open the
 * output, load the vectors, normalise them in Space, pick the words to place, lay out the maps,
 * resolve the pairs to rows and commit the page. Row numbers of the first space tie these stages
 * together; the second file's vectors are rearranged to match them. Explore turns exceptions from
 * Write into a status, and RunExplore and ExploreMain add the command line.
 */
#include "explore/explore.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "base/fatal.h"
#include "base/file.h"
#include "base/parallel.h"
#include "eval/heldout.h"
#include "eval/space.h"
#include "explore/layout.h"
#include "explore/page.h"
#include "tool/files.h"
#include "tool/options.h"
#include "tool/text.h"
#include "tool/vectors.h"

namespace tamarisk {

using explore::PageFile;

namespace {

const char kProgram[] = "tamarisk-explore";

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Returns -1 when the file cannot be examined, the same mark Write uses for tables passed in
// memory.
long long FileBytes(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string Megabytes(long long bytes) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return buf;
}

// The unit rows of a space, a zero row for every row with no direction
// (zero, NaN or infinite, or a repeated word's later row): the page then
// leaves out exactly the rows the other tools leave out.
std::vector<float> UnitRows(const Space &space) {
  // Works on a copy, since the space is read-only here. Going by usable() matters for a repeated
  // word: its later row still holds a unit vector in the space.
  std::vector<float> v(space.data(), space.data() + space.words() * space.dim());
  for (long long r = 0; r < space.words(); r++) {
    if (!space.usable(r)) std::fill(v.begin() + r * space.dim(), v.begin() + (r + 1) * space.dim(), 0.0f);
  }
  return v;
}

std::string ValuesMessage(const std::string &name, long long words, long long dim, long long values, long long limit) {
  return name + ": " + std::to_string(words) + " words of dimension " + std::to_string(dim) + " make " +
         std::to_string(values) + " values with the other file, more than the page holds (-max-values " +
         std::to_string(limit) + "): raise -max-values (at most " + std::to_string(kMaxPageValues) +
         ") or give a file of fewer words";
}

}  // namespace

namespace {

// A table passed in wins over the path of the same option, which then serves only as a display
// name. The options are checked here as well as in the parser, because Explore can be called with
// options no parser has seen. On failure *result may be partly filled: the layout time and the
// pair counts are set before the commit.
tool::Status Write(const ExploreOptions &o, tool::Sink &sink, ExploreResult *result, const VectorTable *given_vectors,
                   const VectorTable *given_compare) {
  auto fail = [](const std::string &message) { return tool::Status::Failed(message); };
  auto say = [&](const std::string &line) { sink.Note(line); };
  std::string text;
  std::string *error = &text;
  const bool has_compare = !o.compare.empty() || given_compare != nullptr;
  if (o.vectors.empty() && given_vectors == nullptr) return fail("-vectors FILE is required");
  if (o.output.empty()) return fail("-output FILE.html is required");
  if (o.projection != "pca" && o.projection != "tsne" && o.projection != "umap")
    return fail("-projection wants pca, tsne or umap, not '" + o.projection + "'");
  if (o.words < 1) return fail("-words wants a whole number of at least 1");
  if (o.max_values < 1 || o.max_values > kMaxPageValues)
    return fail("-max-values wants a whole number from 1 to " + std::to_string(kMaxPageValues));
  if (o.neighbours < 1 || o.neighbours > 1000) return fail("-neighbours-count wants a whole number from 1 to 1000");
  std::vector<tool::NamedFile> inputs = {{"-synonym", o.synonym}, {"-antonym", o.antonym}};
  if (given_vectors == nullptr) inputs.emplace_back("-vectors", o.vectors);
  if (given_compare == nullptr) inputs.emplace_back("-compare", o.compare);
  if (!tool::CheckDistinctFiles(inputs, {{"-output", o.output}}, error)) return fail(text);
  const int threads = o.threads > 0 ? o.threads : HardwareThreads();
  const auto t0 = std::chrono::steady_clock::now();

  // The small inputs first, then the output (a bad path costs no time),
  // then the vectors.
  std::vector<WordPair> pairs[2];
  const std::string *pair_file[2] = {&o.synonym, &o.antonym};
  std::string data;
  for (int k = 0; k < 2; k++) {
    if (pair_file[k]->empty()) continue;
    if (!tool::ReadTextFile(sink, *pair_file[k], &data, error)) return fail(text);
    // The pairs own copies of their words, so `data` can be overwritten by the second file.
    pairs[k] = ParseWordPairs(data);
  }
  OutputFile out;
  if (!OpenOutput(out, o.output)) return fail(o.output + ": cannot create: " + ErrorText(errno));
  // Removed on every way out but the commit, an exception's included.
  struct Pending {
    OutputFile &file;
    bool open = true;
    ~Pending() {
      if (open) DiscardOutput(file);
    }
  } pending{out};
  auto abandon = fail;
  VectorTable tables[2];
  const std::string *names[2] = {&o.vectors, &o.compare};
  const VectorTable *given[2] = {given_vectors, given_compare};
  for (int s = 0; s < (has_compare ? 2 : 1); s++) {
    if (given[s] != nullptr) {
      // Copied because Space takes its table over and normalises it in place; the caller's table
      // must stay as it was.
      tables[s] = *given[s];
      tool::WarnAboutVectorFaults(sink, names[s]->empty() ? "the vectors" : *names[s], tables[s]);
    } else if (!tool::ReadVectorsFor(sink, *names[s], &tables[s], error)) {
      return fail(text);
    }
  }
  // Every word's vector goes into the page; past the limit the page would
  // be too large for a browser to open in reasonable time.
  long long values = 0;
  // Both files count against one limit: two of 100000 words by 300 dimensions make 60000000
  // values.
  for (const VectorTable &t : tables) values += t.words * t.dim;
  if (values > o.max_values) {
    const int big = tables[1].words * tables[1].dim > tables[0].words * tables[0].dim ? 1 : 0;
    return abandon(ValuesMessage(*names[big], tables[big].words, tables[big].dim, values, o.max_values));
  }
  // The sizes are taken now because the tables are moved into their spaces below.
  std::vector<PageFile> files;
  for (int s = 0; s < (has_compare ? 2 : 1); s++) {
    PageFile f;
    f.option = s == 0 ? "-vectors" : "-compare";
    f.name = names[s]->empty() ? "(vectors in memory)" : *names[s];
    f.bytes = given[s] != nullptr ? -1 : FileBytes(*names[s]);
    f.words = tables[s].words;
    f.dim = tables[s].dim;
    files.push_back(f);
  }
  const Space first(std::move(tables[0]), threads);
  std::vector<float> unit[2];
  unit[0] = UnitRows(first);
  long long dims[2] = {first.dim(), 0};
  // The comparison's rows are those of the first space's words: a word the
  // second file lacks has no direction there.
  std::vector<char> usable_second;
  if (has_compare) {
    const Space second(std::move(tables[1]), threads);
    dims[1] = second.dim();
    // Starts all zero, so a word without a usable vector in the second file keeps a zero row. Row
    // r means the same word in both matrices, even when the two files order their words
    // differently.
    unit[1].assign(first.words() * second.dim(), 0.0f);
    usable_second.assign(first.words(), 0);
    long long missing = 0;
    for (long long r = 0; r < first.words(); r++) {
      // Find wants the exact spelling, without the lower-case fallback of Lookup, so "Paris" is
      // not compared with the vector of "paris".
      const long long t = second.Find(first.name(r));
      if (t < 0 || !second.usable(t)) {
        // Counts only words the file lacks; a word that is there with an unusable vector is left
        // off the map without adding to the warning.
        missing += t < 0;
        continue;
      }
      std::copy(second.row(t), second.row(t) + second.dim(), unit[1].begin() + r * second.dim());
      usable_second[r] = 1;
    }
    if (missing == first.words() && first.words() > 0)
      return abandon(files[1].name + ": none of the words of " + files[0].name + " is in it: nothing to compare");
    if (missing > 0)
      sink.Warning(files[1].name + ": " + std::to_string(missing) + " words of " + files[0].name +
          " are not in it; they are left off the map and have no neighbours there");
  }
  std::vector<long long> placed;
  for (long long r = 0; r < first.words() && static_cast<long long>(placed.size()) < o.words; r++) {
    // Rows without a direction are passed over and do not use up the quota: with -words 3 and only
    // row 1 unusable, rows 0, 2 and 3 are placed.
    if (first.usable(r) && (!has_compare || usable_second[r])) placed.push_back(r);
  }

  // The maps: the second starts from the first and is then turned onto it,
  // so that a point moves only as far as the two spaces differ for it.
  const auto t_layout = std::chrono::steady_clock::now();
  const long long n = static_cast<long long>(placed.size());
  explore::LayoutOptions lo;
  lo.threads = threads;
  lo.seed = o.seed;
  std::vector<explore::Points> maps;
  for (int s = 0; s < (has_compare ? 2 : 1); s++) {
    // Packs the placed rows densely, so point i of each map stands for word placed[i]. `view` only
    // points into `rows`, which must live until the layout is done.
    std::vector<float> rows(n * dims[s]);
    for (long long i = 0; i < n; i++)
      std::copy(unit[s].begin() + placed[i] * dims[s], unit[s].begin() + (placed[i] + 1) * dims[s],
                rows.begin() + i * dims[s]);
    const explore::Rows view{rows.data(), n, dims[s]};
    explore::Points map = explore::LayoutPca(view);
    if (o.projection != "pca") {
      explore::Points start = map;
      if (s == 0) {
        // t-SNE starts small (a standard deviation of 1e-4 on the first
        // axis), UMAP on a square of side 20.
        explore::Normalise(&start, o.projection == "tsne" ? 1e-4 : 10);
      } else {
        // Both maps have the same n points in the same order, so the first one's positions can
        // serve as the start here.
        start = maps[0];
      }
      lo.refine_start = s > 0;
      map = o.projection == "tsne" ? explore::LayoutTsne(view, start, lo) : explore::LayoutUmap(view, start, lo);
    }
    // Runs for PCA too, where the second map did not start from the first and its axes may come
    // out turned or mirrored.
    if (s > 0) explore::AlignTo(maps[0], &map);
    maps.push_back(std::move(map));
    say("map of " + std::to_string(n) + " words of " + files[s].name + " (" + o.projection + ") in " +
        std::to_string(Since(t_layout)).substr(0, 5) + " s");
  }
  result->layout_seconds = Since(t_layout);
  // One scale for both maps, the larger coordinate at 1.
  double top = 0;
  for (const auto &m : maps)
    for (double v : m) top = std::max(top, std::fabs(v));
  explore::Page page;
  for (const auto &m : maps) {
    std::vector<float> f(m.size());
    // With top at 4 a coordinate of 2 becomes 0.5. If every point sits at 0, or none was placed,
    // top is 0 and the division is skipped.
    for (size_t i = 0; i < m.size(); i++) f[i] = static_cast<float>(top > 0 ? m[i] / top : 0);
    page.layouts.push_back(std::move(f));
  }

  std::vector<char> on_map(first.words(), 0);
  for (long long r : placed) on_map[r] = 1;
  std::vector<long long> *lists[2] = {&page.synonyms, &page.antonyms};
  const char *options[2] = {"-synonym", "-antonym"};
  for (int k = 0; k < 2; k++) {
    if (pair_file[k]->empty()) continue;
    std::set<std::pair<long long, long long>> seen;
    PageFile f;
    f.option = options[k];
    f.name = *pair_file[k];
    f.bytes = FileBytes(f.name);
    for (const WordPair &p : pairs[k]) {
      const long long a = first.Lookup(p.first), b = first.Lookup(p.second);
      // Drops pairs with a word the space cannot use, pairs whose two spellings reach one row
      // ("Big" falls back to "big" when absent), and repeats: minmax turns (5, 2) and (2, 5) into
      // the same key.
      if (a < 0 || b < 0 || a == b || !seen.insert(std::minmax(a, b)).second) continue;
      // Each pair takes two entries in a flat list and goes in even when a word is off the map;
      // only placed_pairs asks for both to be on it.
      lists[k]->push_back(a);
      lists[k]->push_back(b);
      f.pairs++;
      f.placed_pairs += on_map[a] && on_map[b];
    }
    (k == 0 ? result->synonym_pairs : result->antonym_pairs) = f.placed_pairs;
    files.push_back(f);
  }

  std::vector<std::string> words(first.words());
  for (long long r = 0; r < first.words(); r++) words[r] = first.name(r);
  page.title = o.title.empty() ? files[0].name + (has_compare ? " against " + files[1].name : "") : o.title;
  page.projection = o.projection;
  page.files = files;
  // The page holds pointers to `words` and `unit`, which must stay alive and unchanged until
  // RenderPage has returned.
  page.words = &words;
  page.placed = placed;
  for (int s = 0; s < (has_compare ? 2 : 1); s++) {
    page.vectors.push_back(&unit[s]);
    page.dims.push_back(dims[s]);
  }
  page.neighbours = static_cast<int>(o.neighbours);
  long long replaced = 0;
  const std::string html = explore::RenderPage(page, &replaced);
  if (replaced > 0)
    sink.Warning(std::to_string(replaced) + " bytes of the words or file names that are not valid UTF-8 are shown as U+FFFD");
  fwrite(html.data(), 1, html.size(), out.file);
  // Cleared before the commit, not after: from here CommitOutput deals with the file, whether it
  // succeeds or fails, and the guard must not discard it as well.
  pending.open = false;
  if (!CommitOutput(out)) return fail(o.output + ": write error: " + ErrorText(errno));
  result->words = first.words();
  result->placed = n;
  result->bytes = static_cast<long long>(html.size());
  say(o.output + ": " + std::to_string(n) + " of " + std::to_string(first.words()) + " words on the map, " +
      std::to_string(result->synonym_pairs) + " synonym and " + std::to_string(result->antonym_pairs) +
      " antonym pairs among them, " + Megabytes(result->bytes) + ", written in " +
      std::to_string(Since(t0)).substr(0, 5) + " s");
  return tool::Status();
}

const char kUsage[] =
    "usage: tamarisk-explore -vectors FILE -output FILE.html [-compare FILE] [-synonym FILE] [-antonym FILE]\n"
    "                        [-words N] [-projection pca|tsne|umap] [options]\n"
    "  One HTML file that opens in a browser with no network: a map of the most frequent\n"
    "  words, a search over every word, the nearest neighbours of a word with their cosines.\n";

}  // namespace


std::optional<tool::Status> ParseExploreOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                ExploreOptions *o, tool::ParseMode mode) {
  tool::CommandLine cl(kProgram, kUsage);
  // The option parser fills long long values, so the int and unsigned fields go through locals.
  // Starting from the current values keeps what *o held when an option is absent.
  long long threads = o->threads, seed = static_cast<long long>(o->seed);
  cl.Text("-vectors", &o->vectors, {"FILE", "the word vectors (required)"});
  cl.Text("-output", &o->output, {"FILE.html", "the page (required)"});
  cl.Text("-compare", &o->compare,
          {"FILE",
           "a second vector file of the same words (the refined one, say): a toggle\n"
           "moves every point between the two maps; neighbours are listed in both"});
  cl.Text("-synonym", &o->synonym, {"FILE", "synonym pairs in the trainer's format, drawn as solid lines"});
  cl.Text("-antonym", &o->antonym, {"FILE", "antonym pairs, drawn as dashed lines"});
  cl.Integer("-words", &o->words, 1, LLONG_MAX, {"N", "words on the map: the first N rows (the most frequent)"});
  cl.Choice("-projection", &o->projection, {"pca", "tsne", "umap"}, {"NAME", "pca, tsne or umap"});
  cl.Text("-title", &o->title, {"TEXT", "the page's title", "the file names"});
  cl.Integer("-neighbours-count", &o->neighbours, 1, 1000, {"N", "neighbours listed for a word"});
  const std::string max_values_text =
      "the page holds every word's vector: words x dimension of both files\n"
      "may not pass N (default {default}, at most " + std::to_string(kMaxPageValues) + ")";
  cl.Integer("-max-values", &o->max_values, 1, kMaxPageValues, {"N", max_values_text.c_str()});
  cl.Integer("-threads", &threads, 1, 1024, {"N", "threads of the projection", "one per core"});
  cl.Integer("-seed", &seed, 0, LLONG_MAX, {"N", "seed of the UMAP negative samples"});
  if (std::optional<tool::Status> done = cl.Parse(args, sink, mode)) return done;
  // Both casts keep the value: a parsed thread count is at most 1024 and a parsed seed is not
  // negative. If Parse returned a status, neither field has been touched.
  o->threads = static_cast<int>(threads);
  o->seed = static_cast<uint64_t>(seed);
  return std::nullopt;
}

tool::Status Explore(const ExploreOptions &o, tool::Sink &sink, ExploreResult *result, const VectorTable *vectors,
                     const VectorTable *compare) {
  ExploreResult ignored;
  try {
    // Unwinding out of Write runs its Pending guard, so the handlers below need only turn the
    // exception into a status. bad_alloc is caught first because it is itself a std::exception.
    return Write(o, sink, result != nullptr ? result : &ignored, vectors, compare);
  } catch (const std::bad_alloc &) {
    return tool::Status::Failed("out of memory");
  } catch (const std::exception &e) {
    // Anything else a library call throws ends this call, not the process.
    return tool::Status::Failed(e.what());
  }
}

int RunExplore(const std::vector<std::string> &args, tool::Sink &sink) {
  ExploreOptions o;
  if (std::optional<tool::Status> done = ParseExploreOptions(args, sink, &o)) return tool::ExitStatus(*done, sink);
  return tool::ExitStatus(Explore(o, sink), sink);
}

int ExploreMain(int argc, char **argv) {
  tool::StderrSink sink(kProgram);
  // Done before RunExplore can open the output, and only here, so a program that calls RunExplore
  // or Explore directly keeps its own signal handling.
  InstallSignalCleanup();
  return RunExplore(std::vector<std::string>(argv + 1, argv + argc), sink);
}

}  // namespace tamarisk
