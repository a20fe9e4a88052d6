// Link prediction on relation triplets (head, relation, tail): how highly the
// true tail ranks among all words, by the trainer's relation objective and
// by simpler scores a user could compute from the written files.
#pragma once

#include <string>
#include <vector>

#include "tool/sink.h"
#include "vectors/vectors.h"

namespace tamarisk {

struct LinkTriplet {
  long long head;      // row of the word table
  long long relation;  // row of the relation table
  long long tail;      // row of the word table
};

// How a candidate tail w is scored for (h, r):
enum class LinkScore {
  kComposedOutput,  // (word[h] + relation[r]) . output[w]: what training optimised
  kHeadOutput,      // word[h] . output[w]: the same without the relation
  kComposedCosine,  // cosine(word[h] + relation[r], word[w]) in the word-vector space
  kHeadCosine,      // cosine(word[h], word[w]): the head's nearest neighbours
};

struct LinkResult {
  long long triplets = 0;     // triplets scored
  double mrr = 0;             // mean of 1 / rank of the true tail
  double hits10 = 0;          // share of triplets whose tail ranks in the top 10
  double mean_rank = 0;
};

// Reads "head relation tail" lines (the trainer's triplet format). Lines
// whose words are not in `words` or whose relation is not in `relations`
// are counted in *skipped. False with a message when the file is unreadable.
bool ReadLinkTriplets(tool::Sink &sink, const std::string &path, const VectorTable &words, const VectorTable &relations,
                      std::vector<LinkTriplet> *triplets, long long *skipped, std::string *error);

// Ranks the true tail among every word except the head (rank 1 = best; ties
// count against the tail). `output` is needed for the output scores and
// must have the word table's rows and dimension; `threads` share the
// triplets.
LinkResult PredictLinks(const VectorTable &words, const VectorTable &relations, const VectorTable *output,
                        const std::vector<LinkTriplet> &triplets, LinkScore score, int threads);

}  // namespace tamarisk
