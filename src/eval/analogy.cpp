/*
 * Turns a question text into sections of word quadruples, finds the best scoring row for each
 * question by two formulas, and counts hits per section and in total. EvaluateAnalogies maps words
 * to rows of the Space, leaves out questions it cannot cover, and hands the rest to
 * AnswerAnalogies as one batch. The batch, the expected rows and the section indices are parallel
 * vectors, so an answer finds its section by position. Worker threads share the Space for reading
 * and meet only under a mutex, where each hands over its partial winners to be merged in row
 * order.
 */
#include "eval/analogy.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

#include "tool/text.h"

namespace tamarisk {

// On failure the sections read so far stay in the output and only the first error is reported, so
// a caller has to check the result before using them.
bool ParseAnalogies(std::string_view data, const std::string &name, std::vector<AnalogySection> *sections,
                    std::string *error) {
  sections->clear();
  bool ok = true;
  tool::ForEachLine(data, [&](long long number, std::string_view line) {
    // The callback returns nothing and so cannot stop the walk; after an error the remaining lines
    // just fall through here. Skipping blank lines also has to come before f[0] is touched below.
    if (!ok || tool::IsCommentOrBlank(line)) return;
    std::vector<std::string_view> f = tool::SplitFields(line);
    if (f[0][0] == ':') {
      // The title is cut from the whole line, not from the fields, so spaces inside it survive: ":
      // past tense " gives "past tense", and a lone ":" gives an empty name.
      std::string title(line.substr(line.find(':') + 1));
      const size_t b = title.find_first_not_of(" \t"), e = title.find_last_not_of(" \t");
      sections->push_back({b == std::string::npos ? "" : title.substr(b, e - b + 1), {}});
      return;
    }
    if (f.size() != 4) {
      *error = name + ":" + std::to_string(number) + ": expected four words or a \": section\" line";
      ok = false;
      return;
    }
    if (sections->empty()) sections->push_back({"", {}});
    sections->back().questions.push_back(
        {std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3])});
  });
  return ok;
}

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

}  // namespace

// Returns one answer per question, in the order given. An answer stays -1 when no candidate could
// be scored, for example when the question's own words are the only usable rows.
std::vector<AnalogyAnswer> AnswerAnalogies(const Space &space, const std::vector<std::array<long long, 3>> &questions,
                                           long long top, long long block_bytes) {
  top = std::min(top, space.words());
  const long long d = space.dim();
  const long long nq = static_cast<long long>(questions.size());
  std::vector<AnalogyAnswer> answers(questions.size());
  if (top <= 0 || nq == 0) return answers;
  // The distinct question words, each a row of `words`; every question as
  // three of those rows.
  std::unordered_map<long long, long long> slot;
  std::vector<long long> rows;
  std::vector<std::array<long long, 3>> asked(questions.size());
  // Questions share words heavily, so each distinct row is stored once. Questions (5, 9, 7) and
  // (5, 9, 2) give rows 5, 9, 7, 2 and asked entries (0, 1, 2) and (0, 1, 3).
  for (long long q = 0; q < nq; q++) {
    for (int i = 0; i < 3; i++) {
      auto [it, fresh] = slot.emplace(questions[q][i], static_cast<long long>(rows.size()));
      if (fresh) rows.push_back(questions[q][i]);
      asked[q][i] = it->second;
    }
  }
  const long long k = static_cast<long long>(rows.size());
  RowMatrix words(k, d);
  for (long long i = 0; i < k; i++) words.row(i) = Eigen::Map<const Eigen::RowVectorXf>(space.row(rows[i]), d);
  // A view on the space's own memory, not a copy: the first `top` rows, read as row-major with d
  // floats each.
  const Eigen::Map<const RowMatrix> candidates(space.data(), top, d);

  // Each thread takes a range of candidates and goes through it in chunks:
  // the similarities of every question word to a chunk are one matrix
  // product, then every question keeps its best candidate of the chunk. So
  // each word meets each candidate once, whatever the questions.
  struct Best {
    std::vector<float> add_score, mul_score;
    std::vector<long long> add, mul;
    long long begin = 0;
  };
  const int threads = static_cast<int>(std::max(1LL, std::min<long long>(space.threads(), top)));
  // The block budget is split over floats, question words and threads. With 256 MiB, 1000 words
  // and 8 threads: 67108864 floats / 1000 / 8 = 8388 candidates per chunk. The lower bound of 1
  // keeps the loop advancing when the budget is too small; k is at least 1 here because nq is not
  // 0.
  const long long chunk =
      std::max(1LL, std::min(top, block_bytes / static_cast<long long>(sizeof(float)) / k / threads));
  std::vector<Best> best;
  std::mutex done;
  ParallelFor(top, threads, 1, [&](long long j0, long long j1) {
    Best mine{std::vector<float>(nq, -INFINITY), std::vector<float>(nq, -INFINITY), std::vector<long long>(nq, -1),
              std::vector<long long>(nq, -1), j0};
    RowMatrix sim;
    for (long long c0 = j0; c0 < j1; c0 += chunk) {
      const long long len = std::min(chunk, j1 - c0);
      sim.noalias() = words * candidates.middleRows(c0, len).transpose();  // k x len
      for (long long q = 0; q < nq; q++) {
        // Plain pointers work because RowMatrix stores a row contiguously; with Eigen's default
        // column order, sa[j] would step through the wrong elements.
        const float *sa = sim.row(asked[q][0]).data();
        const float *sb = sim.row(asked[q][1]).data();
        const float *sc = sim.row(asked[q][2]).data();
        // The exclusion test compares rows of the space, so it needs the original question and not
        // the slots in `asked`.
        const std::array<long long, 3> &question = questions[q];
        float best_add = mine.add_score[q], best_mul = mine.mul_score[q];
        long long add = mine.add[q], mul = mine.mul[q];
        for (long long j = 0; j < len; j++) {
          const long long row = c0 + j;
          if (!space.usable(row) || row == question[0] || row == question[1] || row == question[2]) continue;
          // With cosines 0.6 to b, 0.2 to a and 0.4 to c, the sum is 0.8 and the product form is
          // 0.8 * 0.7 / (0.6 + 0.001), about 0.932. The shift to 0..1 keeps negative cosines from
          // flipping the sign of the product.
          const float s_add = sb[j] - sa[j] + sc[j];
          const float s_mul = (1 + sb[j]) * 0.5f * ((1 + sc[j]) * 0.5f) / ((1 + sa[j]) * 0.5f + 0.001f);
          // Strictly better only: of equal scores the first row wins.
          if (s_add > best_add) {
            best_add = s_add;
            add = row;
          }
          if (s_mul > best_mul) {
            best_mul = s_mul;
            mul = row;
          }
        }
        mine.add_score[q] = best_add;
        mine.mul_score[q] = best_mul;
        mine.add[q] = add;
        mine.mul[q] = mul;
      }
    }
    // Taken once per range, after all scoring, so threads do not wait for each other inside the
    // loops. The order of arrival is arbitrary, which is why `begin` is kept.
    std::lock_guard<std::mutex> lock(done);
    best.push_back(std::move(mine));
  });
  // Ranges in row order, so a tie across them also goes to the first row.
  std::sort(best.begin(), best.end(), [](const Best &x, const Best &y) { return x.begin < y.begin; });
  for (long long q = 0; q < nq; q++) {
    float add_score = -INFINITY, mul_score = -INFINITY;
    for (const Best &b : best) {
      if (b.add[q] >= 0 && b.add_score[q] > add_score) {
        add_score = b.add_score[q];
        answers[q].add = b.add[q];
      }
      if (b.mul[q] >= 0 && b.mul_score[q] > mul_score) {
        mul_score = b.mul_score[q];
        answers[q].mul = b.mul[q];
      }
    }
  }
  return answers;
}

// `top` is capped at the size of the space, and the capped value is what the result reports.
AnalogyResult EvaluateAnalogies(const Space &space, const std::vector<AnalogySection> &sections, long long top) {
  AnalogyResult r;
  r.top = std::min(top, space.words());
  r.total.name = "all";
  std::set<std::string> missing;
  std::vector<std::array<long long, 3>> asked;
  std::vector<long long> expected;
  std::vector<size_t> section_of;
  for (size_t s = 0; s < sections.size(); s++) {
    r.sections.push_back({sections[s].name, static_cast<long long>(sections[s].questions.size()), 0, 0, 0});
    for (const auto &q : sections[s].questions) {
      long long rows[4];
      bool covered = true;
      for (int i = 0; i < 4; i++) {
        rows[i] = space.Lookup(q[i]);
        // A word that exists but lies beyond `top` is treated like an unknown one. The loop goes
        // on after a miss so that all missing words of a question are recorded.
        if (rows[i] < 0 || rows[i] >= r.top) {
          covered = false;
          if (missing.insert(q[i]).second) r.missing_words.push_back(q[i]);
        }
      }
      if (!covered) continue;
      asked.push_back({rows[0], rows[1], rows[2]});
      expected.push_back(rows[3]);
      section_of.push_back(s);
    }
  }
  const std::vector<AnalogyAnswer> answers = AnswerAnalogies(space, asked, r.top);
  for (size_t i = 0; i < answers.size(); i++) {
    AnalogyScore &s = r.sections[section_of[i]];
    s.covered++;
    // Expected rows are never negative, so an answer of -1 counts as wrong.
    s.add_correct += answers[i].add == expected[i];
    s.mul_correct += answers[i].mul == expected[i];
  }
  for (const AnalogyScore &s : r.sections) {
    r.total.questions += s.questions;
    r.total.covered += s.covered;
    r.total.add_correct += s.add_correct;
    r.total.mul_correct += s.mul_correct;
  }
  return r;
}

}  // namespace tamarisk
