#include "vectors/vectors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

#include "base/parallel.h"
#include "output/record.h"

namespace tamarisk {

namespace {

// Blanks separate the fields of a text record; a CR is one too, so CRLF files
// read like LF files.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

const char kNotARecord[] =
    "the first line is neither a header \"<words> <dimension>\" nor a record \"<word> <values>\"";

// The fields of the first line, as far as telling a header from a record
// needs them.
struct FirstLine {
  size_t end = 0;  // offset of its line feed, or the data size
  int fields = 0;  // blank-separated fields, counted up to 3 and then per field
  bool header = false;
  long long words = 0, dim = 0;
};

FirstLine ReadFirstLine(std::string_view data) {
  FirstLine f;
  const size_t nl = data.find('\n');
  f.end = nl == std::string_view::npos ? data.size() : nl;
  long long numbers[2] = {0, 0};
  bool all_integers = true;
  size_t p = 0;
  while (p < f.end) {
    while (p < f.end && IsBlank(data[p])) p++;
    if (p == f.end) break;
    size_t q = p;
    while (q < f.end && !IsBlank(data[q])) q++;
    if (f.fields < 2) {
      long long v = 0;
      auto r = std::from_chars(data.data() + p, data.data() + q, v);
      if (r.ec != std::errc() || r.ptr != data.data() + q) all_integers = false;
      numbers[f.fields] = v;
    }
    f.fields++;
    p = q;
  }
  f.header = f.fields == 2 && all_integers;
  f.words = numbers[0];
  f.dim = numbers[1];
  return f;
}

std::string RecordName(long long record) { return "record " + std::to_string(record + 1); }

// Text records are told by their line: record r is on line r + `lines`
// (2 after a header, 1 without one).
std::string LineName(long long record, long long lines) { return "line " + std::to_string(record + lines); }

// The first fault met by one piece of work, with the record it is in, so
// that the earliest one in the file is reported whichever thread found it.
struct Fault {
  long long record = LLONG_MAX;
  std::string error;
  void Set(long long r, std::string e) {
    if (r < record) {
      record = r;
      error = std::move(e);
    }
  }
};

// One text record, the line [p, end) without its line feed.
bool ParseTextRecord(const char *p, const char *end, long long r, long long lines, VectorTable *t, Fault *fault) {
  const char *w = p;
  while (p < end && !IsBlank(*p)) p++;
  if (p == w) {
    fault->Set(r, LineName(r, lines) + ": missing or empty word");
    return false;
  }
  t->names[r].assign(w, p);
  float *row = t->values.data() + r * t->dim;
  for (long long d = 0; d < t->dim; d++) {
    while (p < end && IsBlank(*p)) p++;
    auto res = std::from_chars(p, end, row[d]);
    // Out-of-range values come back as errors: no tool writes them.
    if (res.ec != std::errc() || (res.ptr != end && !IsBlank(*res.ptr))) {
      const char *q = p;
      while (q < end && !IsBlank(*q)) q++;
      const bool out_of_range = res.ec == std::errc::result_out_of_range && res.ptr == q;
      const std::string field(p, q);
      fault->Set(r, LineName(r, lines) + " (" + t->names[r] + "): value " + std::to_string(d + 1) + " of " +
                        std::to_string(t->dim) +
                        (field.empty()   ? " is missing"
                         : out_of_range ? " is out of range for a float: " + field
                                        : " is not a number: " + field));
      return false;
    }
    p = res.ptr;
  }
  while (p < end && IsBlank(*p)) p++;
  if (p != end) {
    fault->Set(r, LineName(r, lines) + " (" + t->names[r] + "): more than " + std::to_string(t->dim) + " values");
    return false;
  }
  return true;
}

// The lines of [begin, end), the first of them record `first`; lines past
// the last record must be blank.
void ParseTextLines(std::string_view data, size_t begin, size_t end, long long first, long long lines, VectorTable *t,
                    Fault *fault) {
  const char *base = data.data();
  long long r = first;
  size_t pos = begin;
  while (pos < end) {
    const char *nl = static_cast<const char *>(memchr(base + pos, '\n', end - pos));
    const size_t line_end = nl ? static_cast<size_t>(nl - base) : end;
    if (r < t->words) {
      if (!ParseTextRecord(base + pos, base + line_end, r, lines, t, fault)) return;
    } else {
      fault->Set(r, "more data after the " + std::to_string(t->words) + " records the file announces");
      return;
    }
    pos = line_end + 1;
    r++;
  }
}

// Worker threads for a parse of `bytes` bytes: one per 32 MB, so that small
// files (and every test) stay on the calling thread.
int ParseThreads(size_t bytes) {
  const size_t hw = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::clamp<size_t>(bytes / (32u << 20), 1, std::min<size_t>(hw, 16)));
}

// Line feeds in `data`, counted in equal pieces on the threads a parse of
// that size gets: a headerless file is counted before its table exists.
long long CountLineFeeds(std::string_view data, int threads_asked) {
  const int threads = threads_asked > 0 ? threads_asked : ParseThreads(data.size());
  std::vector<long long> counts(threads, 0);
  ParallelPieces(threads, [&](int k) {
    const size_t begin = data.size() / threads * k, end = k + 1 == threads ? data.size() : data.size() / threads * (k + 1);
    counts[k] = std::count(data.begin() + begin, data.begin() + end, '\n');
  });
  long long total = 0;
  for (long long c : counts) total += c;
  return total;
}

// Text records from `body` on. Returns the number of records read before the
// first fault (all of them on success).
long long ParseText(std::string_view data, size_t body, long long first_line, int threads_asked, VectorTable *t,
                    Fault *fault) {
  // The records end at the last non-blank byte; anything blank after it is
  // the file's ending.
  size_t last = data.size();
  while (last > body && (IsBlank(data[last - 1]) || data[last - 1] == '\n')) last--;
  if (last > body) {
    const char *nl = static_cast<const char *>(memchr(data.data() + last, '\n', data.size() - last));
    last = nl ? static_cast<size_t>(nl - data.data()) : data.size();
  }
  if (t->words > 0 && last > body) {
    // A binary file fails in its first record: find that out before the
    // whole file is counted and shared out.
    const char *nl = static_cast<const char *>(memchr(data.data() + body, '\n', last - body));
    if (!ParseTextRecord(data.data() + body, nl ? nl : data.data() + last, 0, first_line, t, fault)) return 0;
  }
  const int threads = threads_asked > 0 ? threads_asked : ParseThreads(last - body);
  // Pieces cut after line feeds; each piece's first record is the number of
  // line feeds before it.
  std::vector<size_t> cut(threads + 1, last);
  cut[0] = body;
  for (int k = 1; k < threads; k++) {
    size_t at = std::max(cut[k - 1], body + (last - body) / threads * k);
    const char *nl = static_cast<const char *>(memchr(data.data() + at, '\n', last - at));
    cut[k] = nl ? static_cast<size_t>(nl - data.data()) + 1 : last;
  }
  std::vector<long long> lines(threads, 0);
  std::vector<Fault> faults(threads);
  auto count = [&](int k) { lines[k] = std::count(data.begin() + cut[k], data.begin() + cut[k + 1], '\n'); };
  auto parse = [&](int k, long long first) { ParseTextLines(data, cut[k], cut[k + 1], first, first_line, t, &faults[k]); };
  std::vector<long long> first(threads, 0);
  ParallelPieces(threads, count);
  for (int k = 1; k < threads; k++) first[k] = first[k - 1] + lines[k - 1];
  ParallelPieces(threads, [&](int k) { parse(k, first[k]); });
  for (Fault &f : faults) fault->Set(f.record, std::move(f.error));
  // Records: the line feeds before `last` plus the unterminated last line.
  long long records = last > body ? 1 : 0;
  for (long long n : lines) records += n;
  if (records < t->words) {
    fault->Set(records, "the file ends after " + std::to_string(records) + " of " + std::to_string(t->words) +
                            " records");
  }
  return std::min(fault->record, t->words);
}

// Binary form: "word " then D raw little-endian floats, then a line feed
// (which some writers leave out, so it is optional).
long long ParseBinary(std::string_view data, size_t pos, VectorTable *t, Fault *fault) {
  const size_t bytes = static_cast<size_t>(t->dim) * sizeof(float);
  for (long long r = 0; r < t->words; r++) {
    size_t q = pos;
    while (q < data.size() && data[q] == '\n') q++;
    if (q == data.size()) {
      fault->Set(r, "the file ends after " + std::to_string(r) + " of " + std::to_string(t->words) + " records");
      return r;
    }
    pos = q;
    while (q < data.size() && data[q] != ' ' && data[q] != '\n') q++;
    if (q == pos || q == data.size() || data[q] != ' ') {
      fault->Set(r, RecordName(r) + ": missing or empty word");
      return r;
    }
    t->names[r].assign(data.data() + pos, q - pos);
    pos = q + 1;
    if (data.size() - pos < bytes) {
      fault->Set(r, "the file ends inside " + RecordName(r) + " (" + t->names[r] + ")");
      return r;
    }
    memcpy(t->values.data() + r * t->dim, data.data() + pos, bytes);
    pos += bytes;
    if (pos < data.size() && data[pos] == '\n') pos++;
  }
  if (pos != data.size()) {
    fault->Set(t->words, "more data after the " + std::to_string(t->words) + " records the header announces");
    return t->words;
  }
  return t->words;
}

// The number of values of a line that reads as a text record: a word and
// then only numbers; 0 for anything else.
long long TextRecordValues(std::string_view line) {
  if (line.empty() || IsBlank(line[0])) return 0;
  long long values = -1;
  size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && IsBlank(line[p])) p++;
    if (p == line.size()) break;
    size_t q = p;
    while (q < line.size() && !IsBlank(line[q])) q++;
    if (values >= 0) {
      float v;
      auto r = std::from_chars(line.data() + p, line.data() + q, v);
      if (r.ptr != line.data() + q || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) return 0;
    }
    values++;
    p = q;
  }
  return std::max(0LL, values);
}

// Whether what follows the word of a line is printable ASCII, tabs and CRs
// only, as text values are; raw floats next to never are.
bool PlainTextValues(std::string_view line) {
  size_t p = 0;
  while (p < line.size() && !IsBlank(line[p])) p++;
  for (; p < line.size(); p++) {
    const unsigned char c = static_cast<unsigned char>(line[p]);
    if ((c < 0x20 || c > 0x7E) && c != '\t' && c != '\r') return false;
  }
  return true;
}

bool Announce(VectorTable *table, long long words, long long dim, size_t size, std::string *error) {
  const std::string what = std::to_string(words) + " words of dimension " + std::to_string(dim);
  if (words < 0 || dim < 1) {
    *error = "the header announces " + what;
    return false;
  }
  // Every value takes at least two bytes of text or four of binary, so a
  // header that promises more than the file can hold is refused before any
  // memory is set aside for it. A header of no words promises nothing.
  const long long bytes = static_cast<long long>(size);
  if (words > 0 && (words > bytes || dim > bytes || words > bytes / dim)) {
    *error = "the header announces " + what + ", more than the file's " + std::to_string(size) + " bytes can hold";
    return false;
  }
  table->words = words;
  table->dim = dim;
  table->names.assign(words, std::string());
  table->values.assign(words * dim, 0.0f);
  return true;
}

}  // namespace

bool ParseVectors(std::string_view data, VectorTable *table, std::string *error, int threads) {
  *table = VectorTable();
  if (data.empty()) {
    *error = "the file is empty";
    return false;
  }
  const FirstLine first = ReadFirstLine(data);
  if (!first.header) {
    // Headerless text: the first record gives the dimension and the lines
    // up to the last non-blank one are the records.
    if (first.fields < 2) {
      *error = kNotARecord;
      return false;
    }
    size_t last = data.size();
    while (last > 0 && (IsBlank(data[last - 1]) || data[last - 1] == '\n')) last--;
    const long long words = CountLineFeeds(data.substr(0, last), threads) + 1;
    if (!Announce(table, words, first.fields - 1, data.size(), error)) return false;
    Fault fault;
    ParseText(data, 0, 1, threads, table, &fault);
    if (fault.record == LLONG_MAX) return true;
    *error = "text form without a header, " + fault.error;
    return false;
  }
  if (!Announce(table, first.words, first.dim, data.size(), error)) return false;
  const size_t body = std::min(first.end + 1, data.size());
  Fault text;
  const long long text_records = ParseText(data, body, 2, threads, table, &text);
  if (text.record == LLONG_MAX) return true;
  // A first record that reads as text makes it a text file: the bytes of
  // binary floats are next to never digits and blanks. (A text file, on the
  // other hand, can read as binary for many records where words and values
  // happen to line up with 4-byte floats.)
  if (text_records > 0) {
    *error = text.error;
    return false;
  }
  const long long values = TextRecordValues(data.substr(body, data.find('\n', body) - body));
  if (values > 0 && values != first.dim) {
    *error = "text form, but line 2 holds " + std::to_string(values) + (values == 1 ? " value" : " values") +
             " where the header announces " + std::to_string(first.dim);
    return false;
  }
  Fault bin;
  const long long bin_records = ParseBinary(data, body, table, &bin);
  if (bin.record == LLONG_MAX) {
    table->binary = true;
    return true;
  }
  // Neither form reads. A first record of printable text after its word
  // (one bad number such as 0x10, 1,5 or 1e400 in it) is a faulty text
  // file, however far its bytes happen to read as binary.
  *error = bin_records > 0 && !PlainTextValues(data.substr(body, data.find('\n', body) - body)) ? "binary form, " + bin.error
                                                                                               : text.error;
  return false;
}

bool ReadVectors(FILE *in, const std::string &name, VectorTable *table, std::string *error) {
  std::string data;
  if (!ReadStream(in, &data)) {
    *error = name + ": read error: " + strerror(errno);
    return false;
  }
  std::string reason;
  if (!ParseVectors(data, table, &reason)) {
    *error = name + ": not a word-vector file: " + reason;
    return false;
  }
  return true;
}

bool ReadFileBytes(int fd, size_t size, std::string *data, std::string *error) {
  data->resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, data->data() + done, std::min<size_t>(size - done, 1 << 24), static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot read: ") + strerror(errno);
      return false;
    }
    if (n == 0) {
      *error = "the file shrank while it was read (" + std::to_string(done) + " of " + std::to_string(size) +
               " bytes)";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

bool ReadVectorFileOrThrow(const std::string &path, VectorTable *table, std::string *error, size_t *size) {
  if (!CheckInputFile(path, error)) return false;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    *error = path + (S_ISDIR(st.st_mode) ? ": is a directory" : ": cannot read: " + std::string(strerror(errno)));
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_size == 0) {
    // Pipes and devices are read through a stream.
    FILE *in = fdopen(fd, "rb");
    if (in == nullptr) {
      *error = path + ": cannot read: " + strerror(errno);
      close(fd);
      return false;
    }
    const bool ok = ReadVectors(in, path, table, error);
    fclose(in);
    return ok;
  }
  // Read, not mapped: a mapped file that shrinks under the parse would end
  // the process with SIGBUS.
  *size = static_cast<size_t>(st.st_size);
  std::string data;
  const bool read = ReadFileBytes(fd, static_cast<size_t>(st.st_size), &data, error);
  close(fd);
  if (!read) {
    *error = path + ": " + *error;
    return false;
  }
  std::string reason;
  const bool ok = ParseVectors(data, table, &reason);
  if (!ok) *error = path + ": not a word-vector file: " + reason;
  return ok;
}

}  // namespace

bool ReadVectorFile(const std::string &path, VectorTable *table, std::string *error) {
  size_t size = 0;
  try {
    return ReadVectorFileOrThrow(path, table, error, &size);
  } catch (const std::bad_alloc &) {
    *table = VectorTable();
    *error = path + ": out of memory while reading it" + (size > 0 ? " (" + std::to_string(size) + " bytes)" : "");
    return false;
  }
}

bool WriteVectorRecords(FILE *f, const VectorTable &table, const VectorWriter &writer) {
  const long long d = table.dim;
  RecordBuffer records;
  bool ok = WriteVectorHeader(f, table.words, d);
  for (long long i = 0; ok && i < table.words; i++) {
    writer.Append(records, table.names[i], table.values.data() + i * d, d);
    if (records.size >= (1 << 20) || i + 1 == table.words) ok = records.WriteTo(f);
  }
  return ok;
}

bool WriteVectorRecords(FILE *f, const VectorTable &table, bool as_binary) {
  return WriteVectorRecords(f, table, VectorWriterFor(as_binary));
}

bool WriteVectorFile(const std::string &path, const VectorTable &table, bool as_binary, std::string *error) {
  OutputFile out;
  if (!OpenOutput(out, path)) {
    *error = path + ": cannot create: " + strerror(errno);
    return false;
  }
  return FinishVectorFile(&out, table, as_binary, error);
}

bool FinishVectorFile(OutputFile *out, const VectorTable &table, bool as_binary, std::string *error) {
  if (!WriteVectorRecords(out->file, table, as_binary)) {
    *error = out->name + ": write error: " + strerror(errno);
    DiscardOutput(*out);
    return false;
  }
  if (!CommitOutput(*out)) {
    *error = out->name + ": write error: " + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tamarisk
