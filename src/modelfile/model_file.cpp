/*
 * Stores a training run in one binary file and brings it back. The file is a header followed by
 * tagged sections, with a checksum for the header and one for each section. SaveModel lists the
 * memory blocks of each section and streams them out, while the ModelFile constructor maps the
 * file, checks its whole structure and keeps views into the mapping, so these are valid only while
 * the object lives. The functions after it apply an opened file to a run: settings are compared,
 * the vocabulary is rebuilt with the file's words first, and matrix rows are then copied mostly by
 * position. That copy needs matrices already allocated and initialised for the rebuilt vocabulary.
 */
#include "modelfile/model_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <unordered_set>
#include <variant>

// Header only: the core links no hashing library.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/fatal.h"
#include "base/file.h"
#include "base/warn.h"

namespace tamarisk {

// The file is the machine's memory image of each block: little-endian
// hosts write and read it as it is.
static_assert(std::endian::native == std::endian::little, "model files are little-endian");

namespace {

// Header layout: 8 bytes of magic, 4 of version, 4 of section count, 8 of total file size, and 8
// of checksum over the 24 bytes before it.
constexpr size_t kHeaderBytes = 32;
// Section header layout: 8 bytes of tag, 8 of payload length, 8 of checksum. The payload follows
// directly, without padding, so it can start at any alignment.
constexpr size_t kSectionHeaderBytes = 24;
// Shorter tags are padded with NULs; "settings", "schedule" and "relnames" fill the field and have
// no terminator.
constexpr size_t kTagBytes = 8;

// The options that a model file records: every numeric option that shapes
// training. Left out: what only shapes the result files or the messages,
// and the model-file options themselves.
bool Recorded(const OptionSpec &o) {
  if (TakesFileNames(o)) return false;
  for (const char *name : {"-debug", "-binary", "-classes", "-checkpoint", "-resume", "-update-vocab", "-force"}) {
    if (strcmp(o.name, name) == 0) return false;
  }
  return true;
}

// The text serves both as the stored value and as the value compared on resume, so a change of
// format here makes older files look as if their settings differed.
std::string SettingText(const Settings &s, const OptionSpec &o) {
  char text[64];
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, real>) {
          // Nine significant digits give back the same float.
          snprintf(text, sizeof text, "%.9g", static_cast<double>(s.*member));
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>) {
          // An empty value would give a settings line that ParseLines refuses, so Recorded has to
          // keep options of these types out.
          text[0] = 0;
        } else {
          snprintf(text, sizeof text, "%lld", static_cast<long long>(s.*member));
        }
      },
      o.setting);
  return text;
}

// A block of memory owned by someone else; it must stay in place and unchanged until the section
// has been hashed and written.
struct Piece {
  const void *data;
  size_t bytes;
};

// One section: its tag, then the pieces of its payload in order.
struct Section {
  char tag[kTagBytes] = {0};
  std::vector<Piece> pieces;
  uint64_t Length() const {
    uint64_t n = 0;
    for (const Piece &p : pieces) n += p.bytes;
    return n;
  }
};

// These four helpers go through memcpy because the fields may lie at addresses not aligned for
// their type.
void PutU64(unsigned char *at, uint64_t v) { memcpy(at, &v, 8); }
void PutU32(unsigned char *at, uint32_t v) { memcpy(at, &v, 4); }
uint64_t GetU64(const unsigned char *at) {
  uint64_t v;
  memcpy(&v, at, 8);
  return v;
}
uint32_t GetU32(const unsigned char *at) {
  uint32_t v;
  memcpy(&v, at, 4);
  return v;
}

// The checksum of a section covers its tag and length and its payload.
uint64_t SectionHash(const unsigned char *head, const std::vector<Piece> &pieces) {
  // Only the first 16 bytes of the head go in, as the checksum itself occupies the last 8. The
  // pieces are hashed as one stream, so several pieces at saving and a single contiguous payload
  // at loading give the same value.
  XXH3_state_t state;
  XXH3_INITSTATE(&state);
  XXH3_64bits_reset(&state);
  XXH3_64bits_update(&state, head, 16);
  for (const Piece &p : pieces) XXH3_64bits_update(&state, p.data, p.bytes);
  return XXH3_64bits_digest(&state);
}

// A matrix section's payload starts with its shape.
struct MatrixShape {
  uint64_t rows, cols;
};

}  // namespace

// SaveModel writes this map and CheckModelAgainst compares it with the one of the current run.
// Option names keep their leading dash, which is how the comparison tells them from the three
// knowledge entries.
std::map<std::string, std::string> ShapingSettings(const Settings &s, const Knowledge &k) {
  std::map<std::string, std::string> recorded;
  for (const OptionSpec &o : Options()) {
    if (Recorded(o)) recorded[o.name] = SettingText(s, o);
  }
  // Which knowledge files were read: they decide the matrices and objectives.
  recorded["synonyms"] = k.flag_synonym ? "1" : "0";
  recorded["antonyms"] = k.flag_antonym ? "1" : "0";
  recorded["triplets"] = k.flag_triplet ? "1" : "0";
  return recorded;
}

void SaveModel(const std::string &path, const ModelParts &parts) {
  const auto began = std::chrono::steady_clock::now();
  const Settings &s = parts.settings;
  const Vocabulary &v = parts.vocabulary;
  const Knowledge &k = parts.knowledge;
  const ModelSchedule &sched = parts.schedule;
  // The pieces collected below point into local strings and vectors of this function, which
  // therefore must not change once they have been added.
  std::vector<Section> sections;
  // The returned reference is good only until the next call, which may move the vector's elements.
  auto add = [&](const char *tag) -> Section & {
    sections.emplace_back();
    memcpy(sections.back().tag, tag, std::min(strlen(tag), kTagBytes));
    return sections.back();
  };

  std::string settings_text;
  for (const auto &[name, value] : ShapingSettings(s, k)) settings_text += name + " " + value + "\n";
  add("settings").pieces.push_back({settings_text.data(), settings_text.size()});

  std::string schedule_text;
  char line[128];
  snprintf(line, sizeof line, "passes_done %lld\nwords_done %lld\nalpha %.9g\nstarting_alpha %.9g\n",
           sched.passes_done, sched.words_done, static_cast<double>(sched.alpha),
           static_cast<double>(sched.starting_alpha));
  schedule_text += line;
  snprintf(line, sizeof line, "train_words %lld\nfile_size %lld\n", v.train_words, v.file_size);
  schedule_text += line;
  // Workers are written in index order from 0, and the reader insists on that order.
  for (size_t i = 0; i < sched.workers.size(); i++) {
    snprintf(line, sizeof line, "worker %zu %llu %lld\n", i, sched.workers[i].random_state, sched.workers[i].words);
    schedule_text += line;
  }
  add("schedule").pieces.push_back({schedule_text.data(), schedule_text.size()});

  const uint64_t words = static_cast<uint64_t>(v.vocab_size);
  std::vector<long long> counts(words);
  std::string texts;
  for (uint64_t a = 0; a < words; a++) {
    counts[a] = v.vocab[a].count;
    texts += v.vocab[a].word;
    // The closing NUL separates the words, so the section needs no table of lengths.
    texts += '\0';
  }
  Section &vs = add("vocab");
  vs.pieces.push_back({&words, sizeof words});
  vs.pieces.push_back({counts.data(), counts.size() * sizeof(long long)});
  vs.pieces.push_back({texts.data(), texts.size()});

  // Every matrix in use, by the one list of them; its rows in use only.
  std::vector<MatrixShape> shapes;
  // Pieces keep the address of shapes.back(); without the reservation a later push_back could move
  // the shapes and leave those addresses dangling.
  shapes.reserve(ModelMatrices().size());
  const uint64_t cols = static_cast<uint64_t>(s.layer1_size);
  for (const ModelMatrix &mm : ModelMatrices()) {
    const real *data = parts.model.*mm.member;
    if (data == nullptr) continue;
    // With 5 words, a word matrix is stored with 5 rows and the inner-node matrix with 4, although
    // 5 rows may be allocated for it.
    const long long rows = mm.rows == MatrixRows::kWords        ? v.vocab_size
                           : mm.rows == MatrixRows::kInnerNodes ? std::max(0LL, v.vocab_size - 1)
                                                                : k.relation_num;
    shapes.push_back({static_cast<uint64_t>(rows), cols});
    Section &ms = add(mm.name);
    ms.pieces.push_back({&shapes.back(), sizeof(MatrixShape)});
    ms.pieces.push_back({data, static_cast<size_t>(rows) * cols * sizeof(real)});
  }
  std::string relation_names;
  const uint64_t relations = static_cast<uint64_t>(k.relation_num);
  if (k.flag_triplet) {
    for (int r = 0; r < k.relation_num; r++) {
      // An id without a name is stored as an empty text, so that the position in the list remains
      // the relation id.
      auto it = k.id2relation.find(r);
      relation_names += it == k.id2relation.end() ? std::string() : it->second;
      relation_names += '\0';
    }
    Section &rs = add("relnames");
    rs.pieces.push_back({&relations, sizeof relations});
    rs.pieces.push_back({relation_names.data(), relation_names.size()});
  }

  // The total includes the header and lets the reader tell a truncated file from one with bytes
  // added at the end.
  uint64_t total = kHeaderBytes;
  for (const Section &sec : sections) total += kSectionHeaderBytes + sec.Length();
  unsigned char header[kHeaderBytes];
  memcpy(header, kModelMagic, 8);
  PutU32(header + 8, kModelVersion);
  PutU32(header + 12, static_cast<uint32_t>(sections.size()));
  PutU64(header + 16, total);
  // Must come last, since it covers the fields set above.
  PutU64(header + 24, XXH3_64bits(header, 24));

  OutputFile out;
  if (!OpenOutput(out, path)) Fatal("ERROR: cannot create model file %s: %s", path.c_str(), ErrorText(errno));
  // Large blocks go straight to the file; the buffer serves the headers.
  bool ok = fwrite(header, 1, kHeaderBytes, out.file) == kHeaderBytes;
  for (const Section &sec : sections) {
    unsigned char head[kSectionHeaderBytes];
    memcpy(head, sec.tag, kTagBytes);
    PutU64(head + 8, sec.Length());
    // The tag and length have to be in head already, because they are hashed with the payload. The
    // checksum precedes the data in the file, so each payload is read once for hashing and again
    // for writing.
    PutU64(head + 16, SectionHash(head, sec.pieces));
    ok = ok && fwrite(head, 1, kSectionHeaderBytes, out.file) == kSectionHeaderBytes;
    for (const Piece &p : sec.pieces) ok = ok && fwrite(p.data, 1, p.bytes, out.file) == p.bytes;
  }
  // On the disk before it takes the name: a crash then leaves the old
  // model or the new one, never a name on a file still in the cache.
  ok = ok && fflush(out.file) == 0 && (!WrittenThroughTemporary(path) || fsync(fileno(out.file)) == 0);
  if (!ok) {
    // Saved first, because discarding the output may change errno. After the first failure the ok
    // chain attempts no further write, so the value still belongs to that failure.
    const int saved = errno;
    DiscardOutput(out);
    Fatal("ERROR: cannot write model file %s: %s", path.c_str(), ErrorText(saved));
  }
  const bool renamed = !out.temporary.empty();
  const std::string directory = TemporaryDirectory(path);
  if (!CommitOutput(out)) Fatal("ERROR: cannot write model file %s: %s", path.c_str(), ErrorText(errno));
  if (renamed) {
    // And the rename itself.
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened or synced does not fail the save: the complete file
    // already has its name.
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
  if (s.debug_mode > 1 && !s.quiet) {
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    fprintf(stderr, "Model file %s: %.1f MB in %.2f s (%.0f MB/s)\n", path.c_str(), static_cast<double>(total) / 1e6,
            took, took > 0 ? static_cast<double>(total) / 1e6 / took : 0.0);
  }
}

// Opens, maps and verifies the file in one go, so an object that exists has passed every check in
// ReadSections. Anything but a regular file is refused.
ModelFile::ModelFile(const std::string &path) : path_(path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fatal("ERROR: cannot open model file %s: %s", path.c_str(), ErrorText(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Fatal("ERROR: model file %s is not a regular file", path.c_str());
  }
  size_ = static_cast<size_t>(st.st_size);
  // mmap does not accept a length of 0. An empty file therefore keeps no mapping, and ReadSections
  // refuses it by its size before touching any byte.
  if (size_ > 0) {
    void *p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    const int saved = errno;
    // The mapping outlives the descriptor, so it can be closed here; errno is saved before that
    // for the message.
    close(fd);
    if (p == MAP_FAILED) Fatal("ERROR: cannot read model file %s: %s", path.c_str(), ErrorText(saved));
    map_ = static_cast<const unsigned char *>(p);
  } else {
    close(fd);
  }
  try {
    ReadSections();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the mapping is released here.
    if (map_ != nullptr) munmap(const_cast<unsigned char *>(map_), size_);
    map_ = nullptr;
    throw;
  }
}

ModelFile::~ModelFile() {
  if (map_ != nullptr) munmap(const_cast<unsigned char *>(map_), size_);
}

// `why` continues the sentence begun with the file's name. Code after a call relies on not being
// reached in the refused case.
void ModelFile::Refuse(const std::string &why) const {
  Fatal("ERROR: model file %s %s", path_.c_str(), why.c_str());
}

namespace {

// Reads "name value" lines; false on a line without both.
bool ParseLines(const unsigned char *at, size_t n, std::vector<std::pair<std::string, std::string>> &lines) {
  const std::string text(reinterpret_cast<const char *>(at), n);
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(from, end - from);
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0 || space + 1 == line.size()) return false;
    lines.emplace_back(line.substr(0, space), line.substr(space + 1));
    from = end + 1;
  }
  return true;
}

// The whole text must be a number: empty text, "12x" and values out of range fail. errno is
// cleared first because strtoll sets it on an error but does not reset it on success. On failure v
// may still have been overwritten.
bool ParseInteger(const std::string &text, long long &v) {
  errno = 0;
  char *end = nullptr;
  v = strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == 0;
}

bool ParseUnsigned(const std::string &text, unsigned long long &v) {
  errno = 0;
  char *end = nullptr;
  v = strtoull(text.c_str(), &end, 10);
  // strtoull accepts "-1" and wraps it to the largest value, hence the test for the sign.
  return errno == 0 && end != text.c_str() && *end == 0 && text[0] != '-';
}

bool ParseReal(const std::string &text, real &v) {
  errno = 0;
  char *end = nullptr;
  v = strtof(text.c_str(), &end);
  return errno == 0 && end != text.c_str() && *end == 0;
}

// A section's tag for messages: its bytes before the first NUL, those
// outside printable ASCII as \xHH (a damaged tag may hold a line feed).
std::string PrintableTag(const unsigned char *head) {
  std::string tag;
  for (size_t i = 0; i < kTagBytes && head[i] != 0; i++) {
    if (head[i] > 0x20 && head[i] < 0x7f) {
      tag += static_cast<char>(head[i]);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", head[i]);
      tag += hex;
    }
  }
  return tag;
}

// False when the setting is absent, leaving v as it was, or when its text is not an integer.
bool ParseIntegerSetting(const ModelFile &f, const char *name, long long &v) {
  auto it = f.settings().find(name);
  return it != f.settings().end() && ParseInteger(it->second, v);
}

// `count` NUL-terminated texts filling [at, at + n) exactly.
bool SplitTexts(const unsigned char *at, size_t n, uint64_t count, std::vector<std::string_view> &out) {
  // The views point into the input; no text is copied. For the five bytes of "a" and "bc" with
  // their NULs, a count of 2 succeeds, while a count of 1 leaves three bytes over and fails. The
  // caller must have bounded count, since that much space is reserved before any text is seen.
  const char *p = reinterpret_cast<const char *>(at), *end = p + n;
  out.clear();
  out.reserve(count);
  for (uint64_t i = 0; i < count; i++) {
    const void *nul = memchr(p, 0, static_cast<size_t>(end - p));
    if (nul == nullptr) return false;
    const char *stop = static_cast<const char *>(nul);
    out.emplace_back(p, static_cast<size_t>(stop - p));
    p = stop + 1;
  }
  return p == end;
}

}  // namespace

// The checks go from the outside in, and each relies on those before it: the header is verified
// before its fields are used, and a section's bounds before its payload is hashed. Only then are
// the contents interpreted.
void ModelFile::ReadSections() {
  // The magic comes before the header's length, so a short foreign file is reported as foreign and
  // not as truncated.
  if (size_ < 8 || memcmp(map_, kModelMagic, 8) != 0) Refuse("is not a tamarisk model file");
  if (size_ < kHeaderBytes) Refuse("is truncated (" + std::to_string(size_) + " bytes, shorter than its header)");
  if (XXH3_64bits(map_, 24) != GetU64(map_ + 24)) Refuse("is corrupt: its header fails its checksum");
  const uint32_t version = GetU32(map_ + 8);
  if (version != kModelVersion) {
    Refuse("has layout version " + std::to_string(version) + "; this tamarisk reads version " +
           std::to_string(kModelVersion));
  }
  const uint64_t total = GetU64(map_ + 16);
  if (size_ < total) {
    Refuse("is truncated (" + std::to_string(size_) + " of its " + std::to_string(total) + " bytes)");
  }
  if (size_ > total) Refuse("has " + std::to_string(size_ - total) + " bytes after its end");
  const uint32_t count = GetU32(map_ + 12);
  size_t at = kHeaderBytes;
  std::map<std::string, std::pair<const unsigned char *, size_t>> found;
  for (uint32_t i = 0; i < count; i++) {
    // `at` never exceeds size_, so the subtraction cannot wrap.
    if (size_ - at < kSectionHeaderBytes) Refuse("is corrupt: section " + std::to_string(i + 1) + " is cut short");
    const unsigned char *head = map_ + at;
    const std::string tag = PrintableTag(head);
    const uint64_t length = GetU64(head + 8);
    // Compared with the bytes that remain, because adding a damaged, huge length to `at` could
    // overflow and pass.
    if (length > size_ - at - kSectionHeaderBytes) {
      Refuse("is corrupt: section " + std::to_string(i + 1) + " (" + tag + ") runs past the end of the file");
    }
    const unsigned char *payload = head + kSectionHeaderBytes;
    if (SectionHash(head, {{payload, static_cast<size_t>(length)}}) != GetU64(head + 16)) {
      Refuse("is corrupt: section " + tag + " fails its checksum");
    }
    // emplace leaves an existing entry alone and reports it. A tag that nothing below asks for is
    // accepted and ignored, provided its checksum holds.
    if (!found.emplace(tag, std::make_pair(payload, static_cast<size_t>(length))).second) {
      Refuse("is corrupt: section " + tag + " appears twice");
    }
    at += kSectionHeaderBytes + length;
  }
  if (at != size_) Refuse("is corrupt: its sections do not fill it");
  auto need = [&](const char *tag) {
    auto it = found.find(tag);
    if (it == found.end()) Refuse(std::string("has no ") + tag + " section");
    return it->second;
  };
  auto malformed = [&](const std::string &tag) { Refuse("is corrupt: section " + tag + " is malformed"); };

  std::vector<std::pair<std::string, std::string>> lines;
  auto [settings_at, settings_bytes] = need("settings");
  if (!ParseLines(settings_at, settings_bytes, lines)) malformed("settings");
  for (auto &[name, value] : lines) settings_[name] = value;

  lines.clear();
  auto [schedule_at, schedule_bytes] = need("schedule");
  if (!ParseLines(schedule_at, schedule_bytes, lines)) malformed("schedule");
  // Unknown names are passed over, and a name that is absent leaves its member at its initial
  // value.
  for (auto &[name, value] : lines) {
    bool ok = true;
    if (name == "passes_done") {
      ok = ParseInteger(value, schedule_.passes_done);
    } else if (name == "words_done") {
      ok = ParseInteger(value, schedule_.words_done);
    } else if (name == "alpha") {
      ok = ParseReal(value, schedule_.alpha);
    } else if (name == "starting_alpha") {
      ok = ParseReal(value, schedule_.starting_alpha);
    } else if (name == "train_words") {
      ok = ParseInteger(value, train_words_);
    } else if (name == "file_size") {
      ok = ParseInteger(value, file_size_);
    } else if (name == "worker") {
      // "index state words"
      const size_t first = value.find(' '), second = value.find(' ', first + 1);
      long long index;
      ModelSchedule::Worker w;
      // For "0 123 456" the spaces are at 1 and 5, giving state 123 and 456 words. Without any
      // space, first + 1 wraps to 0 and the second search fails too, so testing `second` covers
      // both. The index must equal the number of workers read so far, which rules out gaps and
      // repeats.
      ok = second != std::string::npos && ParseInteger(value.substr(0, first), index) &&
           index == static_cast<long long>(schedule_.workers.size()) &&
           ParseUnsigned(value.substr(first + 1, second - first - 1), w.random_state) &&
           ParseInteger(value.substr(second + 1), w.words);
      if (ok) schedule_.workers.push_back(w);
    }
    if (!ok) malformed("schedule");
  }

  auto [vocab_at, vocab_bytes] = need("vocab");
  if (vocab_bytes < 8) malformed("vocab");
  const uint64_t words = GetU64(vocab_at);
  // Dividing the available bytes, instead of multiplying the count, keeps a damaged count from
  // overflowing words * 8 below or causing a huge allocation. A section of 26 bytes can hold at
  // most 2 words.
  if (words == 0 || words > (vocab_bytes - 8) / 9) malformed("vocab");  // 8 bytes of count and a NUL at least
  counts_.resize(words);
  memcpy(counts_.data(), vocab_at + 8, words * 8);
  if (!SplitTexts(vocab_at + 8 + words * 8, vocab_bytes - 8 - words * 8, words, words_)) malformed("vocab");
  for (std::string_view w : words_) {
    // A word and its closing NUL must fit into kMaxString bytes.
    if (w.size() >= static_cast<size_t>(kMaxString)) malformed("vocab");
  }

  for (const ModelMatrix &mm : ModelMatrices()) {
    auto it = found.find(mm.name);
    // A matrix may be absent, depending on the settings of the run that wrote the file; only syn0
    // is required, further down.
    if (it == found.end()) continue;
    auto [m_at, m_bytes] = it->second;
    if (m_bytes < sizeof(MatrixShape)) malformed(mm.name);
    MatrixShape shape;
    memcpy(&shape, m_at, sizeof shape);
    // The number of relations is not known yet, so the relation matrix is taken at its word here
    // and compared with the names at the end.
    const uint64_t expected_rows = mm.rows == MatrixRows::kWords        ? words
                                   : mm.rows == MatrixRows::kInnerNodes ? words - 1
                                                                        : shape.rows;
    // The division comes first, so the product in the last test cannot overflow. For 2 rows of 3
    // values the data must be 24 bytes: 24 / 4 / 3 allows 2 rows, and 2 * 3 * 4 matches exactly.
    if (shape.cols == 0 || shape.rows != expected_rows || shape.rows > (m_bytes - sizeof shape) / 4 / shape.cols ||
        shape.rows * shape.cols * 4 != m_bytes - sizeof shape) {
      malformed(mm.name);
    }
    matrices_[mm.name] = {static_cast<long long>(shape.rows), static_cast<long long>(shape.cols),
                          m_at + sizeof shape};
  }
  if (matrices_.find("syn0") == matrices_.end()) Refuse("has no syn0 section");
  // CheckModelAgainst looks only at the width of syn0, which is enough because every other matrix
  // must share it.
  for (const auto &[name, matrix] : matrices_) {
    if (matrix.cols != matrices_["syn0"].cols) malformed(name);
  }
  auto rel = found.find("relnames");
  if (rel != found.end()) {
    auto [r_at, r_bytes] = rel->second;
    if (r_bytes < 8) malformed("relnames");
    const uint64_t n = GetU64(r_at);
    // The count is bounded before SplitTexts reserves space for it.
    if (n > r_bytes || !SplitTexts(r_at + 8, r_bytes - 8, n, relations_)) malformed("relnames");
  }
  auto relation_rows = matrices_.find("syn2");
  // Name j belongs to row j, so the numbers must agree. Without a relnames section the list is
  // empty, and a relation matrix with rows is refused.
  if (relation_rows != matrices_.end() && static_cast<size_t>(relation_rows->second.rows) != relations_.size()) {
    malformed("syn2");
  }
}

// The caller ensures that the stored rows exist and that `to` has room for rows of m.cols values.
// The source may be unaligned for floats, so it is copied as bytes and not read through a real
// pointer.
void CopyRows(const StoredMatrix &m, long long first, long long rows, real *to) {
  const size_t row_bytes = static_cast<size_t>(m.cols) * sizeof(real);
  memcpy(to, m.bytes + static_cast<size_t>(first) * row_bytes, static_cast<size_t>(rows) * row_bytes);
}

// The width must match for further training as well as for a resume, since rows are copied whole.
// The remaining checks apply to a resume only, which has to continue under the same conditions.
void CheckModelAgainst(const ModelFile &f, const Settings &s, const Knowledge &k, bool resume) {
  const long long width = f.matrices().at("syn0").cols;
  if (width != s.layer1_size) {
    Fatal("ERROR: model file %s holds vectors of %lld values, but -size is %lld; give -size %lld", f.path().c_str(),
          width, s.layer1_size, width);
  }
  if (!resume) return;
  for (const auto &[name, value] : ShapingSettings(s, k)) {
    auto it = f.settings().find(name);
    // The placeholder differs from any number, so a setting the file lacks is reported like a
    // changed one.
    const std::string before = it == f.settings().end() ? "not recorded" : it->second;
    if (before == value) continue;
    if (name[0] == '-') {
      Fatal("ERROR: %s is %s here but %s in model file %s; a resumed run takes the settings it was started with",
            name.c_str(), value.c_str(), before.c_str(), f.path().c_str());
    }
    // Dropping the final s turns "triplets" into "read a triplet file" or "read no triplet file".
    Fatal("ERROR: the run that wrote model file %s %s %s file; a resumed run reads the same knowledge files",
          f.path().c_str(), before == "1" ? "read a" : "read no", name.substr(0, name.size() - 1).c_str());
  }
  const ModelSchedule &sched = f.schedule();
  long long passes = 0;
  ParseIntegerSetting(f, "-iter", passes);
  // Five passes done with -iter 5 is a finished run; four of five can be resumed.
  if (sched.passes_done >= passes) {
    Fatal("ERROR: model file %s holds a finished run (%lld of %lld passes): there is nothing to resume; "
          "without -resume 1 it is trained further on the corpus given",
          f.path().c_str(), sched.passes_done, passes);
  }
  // Each thread continues from the stored state of one worker, so the two numbers must be equal.
  if (static_cast<long long>(sched.workers.size()) != s.num_threads) {
    Fatal("ERROR: model file %s holds no generator state for %d workers; it cannot be resumed", f.path().c_str(),
          s.num_threads);
  }
}

namespace {

// The entries of `v` become these words with these counts, in this order.
void ReplaceVocabulary(Vocabulary &v, const std::vector<std::string> &words, const std::vector<long long> &counts,
                       int threads) {
  const size_t n = words.size();
  // The new entries are built aside and swapped in once complete; the old ones are released with
  // `fresh` on return.
  Vocabulary fresh;
  try {
    fresh.vocab.resize(n + 1, VocabEntry{});
    fresh.texts.resize(n + 1);
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
  long long total = 0;
  for (size_t a = 0; a < n; a++) {
    SetVocabEntry(fresh, static_cast<long long>(a), words[a].c_str(), counts[a]);
    // The builtin reports the overflow, where a plain signed addition would be undefined.
    if (__builtin_add_overflow(total, counts[a], &total)) {
      Fatal("ERROR: the word counts add up to more than %lld, beyond what 64-bit counters hold", LLONG_MAX);
    }
  }
  v.vocab.swap(fresh.vocab);
  v.texts.swap(fresh.texts);
  // Codes and paths of the old entries do not fit the new ones. Swapping with an empty vector also
  // gives their memory back, which clear() would not do.
  std::vector<char>().swap(v.vocab_codes);
  std::vector<int>().swap(v.vocab_paths);
  v.vocab_size = static_cast<long long>(n);
  v.vocab_max_size = static_cast<long long>(n) + 1;
  v.train_words = total;
  // Comes last, as it works on v, whose entries and size must be in place.
  BuildWordIndex(v, threads);
}

}  // namespace

// Takes words, counts and totals from the file, so the corpus is not counted again; it is opened
// only to compare its size and look for a byte-order mark.
void VocabularyFromModel(const ModelFile &f, const std::string &corpus, int threads, Vocabulary &v) {
  std::vector<std::string> words(f.words().begin(), f.words().end());
  ReplaceVocabulary(v, words, f.counts(), threads);
  // Replaces the sum of the counts that ReplaceVocabulary has just set with the total recorded by
  // the run.
  v.train_words = f.train_words();
  const int fd = open(corpus.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) CorpusNotFound(corpus);
  struct stat st;
  const bool sized = fstat(fd, &st) == 0;
  unsigned char head[3] = {0, 0, 0};
  // A corpus shorter than three bytes gives a short read and counts as unmarked.
  const bool marked = pread(fd, head, 3, 0) == 3 && memcmp(head, kByteOrderMark, 3) == 0;
  close(fd);
  if (!sized || st.st_size != f.file_size()) {
    Fatal("ERROR: training data file %s has %lld bytes, but the run of model file %s trained on %lld; resume on the "
          "same corpus, or train further on this one without -resume 1",
          corpus.c_str(), sized ? static_cast<long long>(st.st_size) : -1LL, f.path().c_str(), f.file_size());
  }
  v.file_size = f.file_size();
  v.corpus_start = marked ? 3 : 0;
}

// On entry v holds the words counted in the corpus. The result starts with all words of the file
// in their stored order, so row i of a stored word matrix still belongs to word i, and added words
// follow. If the file holds a and b and the corpus has b 5 times and c 9 times, then updating with
// a least count of 5 gives a 0, b 5, c 9.
void MergeModelVocabulary(const ModelFile &f, bool update, int least, const std::string &corpus, int threads,
                          Vocabulary &v) {
  std::unordered_set<std::string_view> known(f.words().begin(), f.words().end());
  std::vector<std::string> words;
  std::vector<long long> counts;
  words.reserve(f.words().size());
  for (std::string_view w : f.words()) {
    const std::string text(w);
    const int at = SearchVocab(v, text.c_str());
    words.push_back(text);
    // A word the corpus lacks stays with count 0; removing it would shift the rows of the words
    // after it.
    counts.push_back(at < 0 ? 0 : v.vocab[at].count);
  }
  long long unknown = 0, unknown_tokens = 0, added = 0, rare = 0;
  for (long long a = 0; a < v.vocab_size; a++) {
    const VocabEntry &e = v.vocab[a];
    if (known.count(e.word) != 0) continue;
    if (update && e.count >= static_cast<long long>(least)) {
      words.emplace_back(e.word);
      counts.push_back(e.count);
      added++;
    } else {
      // When updating, only rare words get here, so unknown_tokens serves for either of the two
      // warnings below.
      unknown++;
      unknown_tokens += e.count;
      if (update) rare++;
    }
  }
  const long long file_size_kept = v.file_size, corpus_start_kept = v.corpus_start;
  // This also sets train_words to the sum of the merged counts, which leaves out the occurrences
  // of words that were not taken over.
  ReplaceVocabulary(v, words, counts, threads);
  v.file_size = file_size_kept;
  v.corpus_start = corpus_start_kept;
  if (added > 0) {
    Warn("%lld words of %s that model file %s does not hold are added to the vocabulary (now %lld words)", added,
         corpus.c_str(), f.path().c_str(), v.vocab_size);
  }
  if (unknown > 0 && !update) {
    Warn("%lld words of %s (%lld occurrences) are not in the vocabulary of model file %s and are not trained; "
         "-update-vocab 1 adds them",
         unknown, corpus.c_str(), unknown_tokens, f.path().c_str());
  } else if (rare > 0) {
    Warn("%lld words of %s (%lld occurrences) occur fewer than -min-count %d times and are not added", rare,
         corpus.c_str(), unknown_tokens, least);
  }
}

// Overwrites the initial values with the stored rows. Whatever the file does not hold keeps its
// initial values, and a matrix this run has not allocated is skipped even if the file has it.
void LoadModelMatrices(const ModelFile &f, const Vocabulary &v, const Knowledge &k, long long size, Model &m) {
  for (const ModelMatrix &mm : ModelMatrices()) {
    real *data = m.*mm.member;
    if (data == nullptr) continue;
    auto it = f.matrices().find(mm.name);
    if (it == f.matrices().end()) {
      Warn("model file %s holds no %s: its rows start as in a new run", f.path().c_str(), mm.name);
      continue;
    }
    const StoredMatrix &stored = it->second;
    if (mm.rows == MatrixRows::kRelations) {
      // By name: the relations are numbered in the order the triplet file
      // names them.
      std::map<std::string_view, long long> stored_ids;
      // If a name is stored twice, its first row is used.
      for (size_t j = 0; j < f.relations().size(); j++) stored_ids.emplace(f.relations()[j], j);
      long long fresh = 0;
      for (int r = 0; r < k.relation_num; r++) {
        auto name = k.id2relation.find(r);
        // If the file numbers x 0 and y 1 while this run numbers y 0 and z 1, stored row 1 goes to
        // row 0, and row 1 keeps its initial values and counts as fresh. An id without a name
        // counts as fresh too.
        auto found = name == k.id2relation.end() ? stored_ids.end() : stored_ids.find(name->second);
        if (found == stored_ids.end()) {
          fresh++;
          continue;
        }
        CopyRows(stored, found->second, 1, data + static_cast<long long>(r) * size);
      }
      if (fresh > 0) Warn("%lld relations are not in model file %s: their vectors start as in a new run", fresh,
                          f.path().c_str());
      continue;
    }
    const long long rows = mm.rows == MatrixRows::kWords ? v.vocab_size : std::max(0LL, v.vocab_size - 1);
    // A file of 100 words loaded into a vocabulary of 120 fills the first 100 rows of a word
    // matrix; the 20 added words keep their initial rows.
    CopyRows(stored, 0, std::min(rows, stored.rows), data);
  }
}

}  // namespace tamarisk
