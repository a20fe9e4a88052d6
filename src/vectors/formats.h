// The forms word vectors are shared in besides the trainer's own: a NumPy
// array with a word list beside it, a safetensors file, and the embedding
// projector's vectors.tsv with its metadata.tsv. Every form is one entry of
// a table in formats.cpp (its name, how it is written and read), and the
// values of every form go through a VectorWriter of output/record.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vectors/vectors.h"

namespace tamarisk {

enum class VectorFormat {
  kText,         // the trainer's text form, six decimals
  kExactText,    // the same records, each value in its shortest exact digits
  kBinary,       // the trainer's binary form
  kNpy,          // X.npy (version 1.0, '<f4', C order) and X.words
  kSafetensors,  // one tensor "vectors", the words in the header's metadata
  kProjector,    // X.tsv (tab-separated values) and its metadata file
};

// The names a command line or save(format=) uses: text, text-exact, binary,
// npy, safetensors, tsv. False for any other.
bool VectorFormatFromName(std::string_view name, VectorFormat *format);
const char *VectorFormatName(VectorFormat format);
// "text, text-exact, binary, npy, safetensors, tsv", for messages.
std::string VectorFormatNames();
// Whether the form has room for the words' counts and groups.
bool VectorFormatKeepsInfo(VectorFormat format);
// The form a file name suggests: .npy, .safetensors, .tsv, .bin; text for
// any other.
VectorFormat VectorFormatForPath(const std::string &path);

// What a shared file may hold about each word besides its vector: both
// empty when unknown, else one entry per row.
struct WordInfo {
  std::vector<long long> counts;    // corpus counts
  std::vector<std::string> groups;  // lexicon group ("" for a word in none)
};

// The files of the forms that keep the words apart: X.npy -> X.words;
// D/vectors.tsv -> D/metadata.tsv, X.tsv -> X.metadata.tsv.
std::string WordListPath(const std::string &npy_path);
std::string ProjectorMetadataPath(const std::string &tsv_path);
// Every file a save of `format` to `path` writes, the main one first.
std::vector<std::string> VectorFormatFiles(VectorFormat format, const std::string &path);

// Writes `table` (and `info`, where the form has room for it: the
// projector's metadata, the safetensors header) to `path` in `format`. Each
// file is written through a temporary renamed into place. False with a
// one-line reason in *error.
bool SaveVectors(const std::string &path, VectorFormat format, const VectorTable &table, const WordInfo &info,
                 std::string *error);

// Reads what SaveVectors wrote (text and binary: any file ReadVectorFile
// reads). A truncated file, a header that disagrees with the data or with
// the word list, or values of another type are refused with a one-line
// reason naming the file.
bool LoadVectors(const std::string &path, VectorFormat format, VectorTable *table, WordInfo *info,
                 std::string *error);

// The reading of the npy, safetensors and tsv forms from bytes in memory:
// `data` is the main file, called `name` in messages; `side` gives the file
// beside it when one is needed (the word list, the metadata): its name and
// contents, or false with the reason.
bool ParseSharedVectors(std::string_view data, VectorFormat format, const std::string &name,
                        const std::function<bool(std::string *, std::string *, std::string *)> &side,
                        VectorTable *table, WordInfo *info, std::string *error);

// The groups of a pair list: words joined by pairs, directly or through
// other words, share a group, named by its word of the lowest row. Words of
// the table in no pair get "". Pairs naming a word not in the table are
// left out.
std::vector<std::string> LexiconGroups(const VectorTable &table,
                                       const std::vector<std::pair<std::string, std::string>> &pairs);

}  // namespace tamarisk
