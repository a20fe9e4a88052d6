/*
 * Turns the argument list into options, then runs one conversion in a fixed sequence: settle both
 * forms, compare the file lists, load the vectors, attach counts and groups, warn about what the
 * output form loses, and save. Convert fills one WordInfo beside the vector table, and its counts
 * follow the table's row order. Errors travel up as a tool::Status, which RunConvert turns into
 * the exit code, while warnings and the final note go through the sink.
 */
#include "convert/convert.h"

#include <charconv>
#include <unordered_map>

#include "base/file.h"
#include "tool/files.h"
#include "tool/options.h"
#include "tool/text.h"
#include "tool/vectors.h"
#include "vectors/formats.h"

namespace tamarisk {

namespace {

const char kUsage[] =
    "usage: tamarisk-convert -input FILE -output FILE [-from FORMAT] [-to FORMAT]\n"
    "                        [-vocab FILE] [-pairs FILE]...\n";

tool::Status Fail(const std::string &message) { return tool::Status::Failed(message); }

// A form given by name wins over the file's extension, and the path is looked at only when the
// name is empty. The option string serves the error message alone.
bool FormatOf(const std::string &name, const std::string &path, const char *option, VectorFormat *format,
              std::string *error) {
  if (name.empty()) {
    *format = VectorFormatForPath(path);
    return true;
  }
  if (VectorFormatFromName(name, format)) return true;
  *error = std::string(option) + ": unknown form '" + name + "' (forms: " + VectorFormatNames() + ")";
  return false;
}

}  // namespace

std::optional<tool::Status> ParseConvertOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                ConvertOptions *o, tool::ParseMode mode) {
  tool::CommandLine cl("tamarisk-convert", kUsage);
  cl.Text("-input", &o->input, {"FILE", "the vectors to read"});
  cl.Text("-output", &o->output, {"FILE", "the vectors to write"});
  cl.Text("-from", &o->from, {"FORMAT", "the input's form", "told by its name"});
  cl.Text("-to", &o->to,
          {"FORMAT",
           "the output's form (default: {default})\n"
           "forms: text, text-exact, binary, npy (FILE.npy + FILE.words),\n"
           "safetensors, tsv (FILE.tsv + its metadata: vectors.tsv -> metadata.tsv);\n"
           ".npy, .safetensors, .tsv and .bin name their form, other names are text",
           "told by its name"});
  cl.Text("-vocab", &o->vocab, {"FILE", "word counts (\"word count\" lines) for the tsv metadata and safetensors header"});
  cl.List("-pairs", &o->pairs,
          {"FILE",
           "pair files (given several times: all): words joined by pairs share a group,\n"
           "written in the tsv metadata and safetensors header"});
  // The options are registered with pointers into *o, so Parse fills them directly. A run that
  // Parse has already ended returns here, before it could be blamed for a missing -input.
  if (std::optional<tool::Status> done = cl.Parse(args, sink, mode)) return done;
  if (o->input.empty()) return Fail("-input FILE is required");
  if (o->output.empty()) return Fail("-output FILE is required");
  return std::nullopt;
}

tool::Status Convert(const ConvertOptions &o, tool::Sink &sink) {
  std::string error;
  VectorFormat from, to;
  // The names behind -from and -to are first checked here, not while parsing. The || stops at the
  // first bad one, so error holds the message for -from when both are wrong.
  if (!FormatOf(o.from, o.input, "-from", &from, &error) || !FormatOf(o.to, o.output, "-to", &to, &error))
    return Fail(error);
  // One form may stand for several files, so each side is expanded to its full list. The
  // comparison comes before any load or save, and a refusal leaves the disk as it was.
  std::vector<tool::NamedFile> inputs;
  for (const std::string &f : VectorFormatFiles(from, o.input)) inputs.push_back({"-input", f});
  inputs.push_back({"-vocab", o.vocab});
  for (const std::string &p : o.pairs) inputs.push_back({"-pairs", p});
  std::vector<tool::NamedFile> outputs;
  for (const std::string &f : VectorFormatFiles(to, o.output)) outputs.push_back({"-output", f});
  if (!tool::CheckDistinctFiles(inputs, outputs, &error)) return Fail(error);

  VectorTable table;
  WordInfo info;
  if (!LoadVectors(o.input, from, &table, &info, &error)) return Fail(error);
  tool::WarnAboutVectorFaults(sink, o.input, table);
  std::string data;
  if (!o.vocab.empty()) {
    if (!tool::ReadTextFile(sink, o.vocab, &data, &error)) return Fail(error);
    std::unordered_map<std::string, long long> counts;
    tool::Status bad;
    // The callback cannot stop the loop, so after the first bad line the remaining ones return at
    // once and that first error is the one reported. Blank lines are skipped.
    tool::ForEachLine(data, [&](long long number, std::string_view line) {
      std::vector<std::string_view> fields = tool::SplitFields(line);
      if (fields.empty() || !bad.ok()) return;
      long long c = -1;
      if (fields.size() >= 2) {
        auto [end, ec] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), c);
        // The number must fill the whole field: "12x" stops at the x and an overflowing number
        // sets ec, so both become -1 and are refused below, as is a negative count.
        if (ec != std::errc() || end != fields[1].data() + fields[1].size()) c = -1;
      }
      if (fields.size() != 2 || c < 0) {
        bad = Fail(o.vocab + ": line " + std::to_string(number) + " is not \"word count\"");
        return;
      }
      // emplace keeps an existing entry: with "the 5" and later "the 7" the count stays 5.
      counts.emplace(std::string(fields[0]), c);
    });
    if (!bad.ok()) return bad;
    // Replaces any counts that came with the input. Rows a, b, c with the lines "a 5" and "c 2"
    // give 5, 0, 2, one missing word, and b as the first.
    info.counts.assign(table.words, 0);
    long long missing = 0;
    std::string first;
    for (long long r = 0; r < table.words; r++) {
      auto it = counts.find(table.names[r]);
      if (it != counts.end()) {
        info.counts[r] = it->second;
      } else if (missing++ == 0) {
        first = table.names[r];
      }
    }
    if (missing > 0) {
      sink.Warning(std::to_string(missing) + " of the words of " + o.input + " are not in " + o.vocab +
                   " (the first: '" + first + "'); their count is 0");
    }
  }
  if (!o.pairs.empty()) {
    // Pairs of every file are gathered before grouping, so a group can span files. A line with
    // fewer than two fields is passed over without an error, and fields after the second are
    // ignored.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string &p : o.pairs) {
      if (!tool::ReadTextFile(sink, p, &data, &error)) return Fail(error);
      tool::ForEachLine(data, [&](long long, std::string_view line) {
        std::vector<std::string_view> fields = tool::SplitFields(line);
        if (fields.size() >= 2) pairs.emplace_back(std::string(fields[0]), std::string(fields[1]));
      });
    }
    info.groups = LexiconGroups(table, pairs);
  }
  // This is a warning, not an error, and it comes after both kinds of file were read, so a
  // malformed -vocab still fails the run even when its counts would be dropped.
  if (!VectorFormatKeepsInfo(to) && (!o.vocab.empty() || !o.pairs.empty())) {
    sink.Warning(std::string("the ") + VectorFormatName(to) + " form has no room for counts or groups: -vocab and -pairs are left out");
  }
  if (to == VectorFormat::kText) {
    sink.Warning("the text form keeps six decimals: -to text-exact or binary keeps the values exactly");
  }
  if (!SaveVectors(o.output, to, table, info, &error)) return Fail(error);
  std::string written;
  for (const std::string &f : VectorFormatFiles(to, o.output)) written += (written.empty() ? "" : " and ") + f;
  sink.Note("wrote " + std::to_string(table.words) + " vectors of dimension " + std::to_string(table.dim) + " to " +
            written + " (" + VectorFormatName(to) + ")");
  return tool::Status();
}

// Parsing and converting end through the same ExitStatus call, so both report in one way.
int RunConvert(const std::vector<std::string> &args, tool::Sink &sink) {
  ConvertOptions o;
  if (std::optional<tool::Status> done = ParseConvertOptions(args, sink, &o)) return tool::ExitStatus(*done, sink);
  return tool::ExitStatus(Convert(o, sink), sink);
}

int ConvertMain(int argc, char **argv) {
  tool::StderrSink sink("tamarisk-convert");
  // Called ahead of the run so that it is in place before the first output file is written.
  InstallSignalCleanup();
  return RunConvert(std::vector<std::string>(argv + 1, argv + argc), sink);
}

}  // namespace tamarisk
