// Output: word-vector and theta files, word classes, relation files.
#pragma once

#include <cstdio>

namespace tamarisk {

struct Settings;
struct Vocabulary;
struct Model;
struct Knowledge;

// Word vectors (text or binary by st.binary) to `fo`, syn1neg rows as text to
// `ft` (zero vectors when there is no syn1neg).
void WriteVectors(const Settings &st, const Vocabulary &voc, const Model &m, FILE *fo, FILE *ft);

// K-means word classes (st.classes of them) of the syn0 rows, "%s %d" lines,
// to `fo`.
void WriteClasses(const Settings &st, const Vocabulary &voc, const Model &m, FILE *fo);

// "relation.vec" and "relation2id" in the working directory. Returns false
// when one of them could not be created or written; the other is still
// written in full.
bool WriteRelationFiles(const Settings &st, const Knowledge &k, const Model &m);

// Every word with its syn1rel row, in the word-vector file's layout (text or
// binary by st.binary), to `path`. Returns false, after a message, when the
// file could not be created or written.
bool WriteRelationOutput(const Settings &st, const Vocabulary &voc, const Model &m, const char *path);

}  // namespace tamarisk
