#include "eval/analogy.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "eval/text.h"

namespace tamarisk {

bool ParseAnalogies(std::string_view data, const std::string &name, std::vector<AnalogySection> *sections,
                    std::string *error) {
  sections->clear();
  bool ok = true;
  ForEachLine(data, [&](long long number, std::string_view line) {
    if (!ok || IsCommentOrBlank(line)) return;
    std::vector<std::string_view> f = SplitFields(line);
    if (f[0][0] == ':') {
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

std::vector<AnalogyAnswer> AnswerAnalogies(const Space &space, const std::vector<std::array<long long, 3>> &questions,
                                           long long top, long long block_bytes) {
  top = std::min(top, space.words());
  const long long d = space.dim();
  std::vector<AnalogyAnswer> answers(questions.size());
  if (top <= 0) return answers;
  const Eigen::Map<const RowMatrix> candidates(space.data(), top, d);
  const long long max_words = std::max(3LL, block_bytes / static_cast<long long>(sizeof(float)) / top);
  std::vector<char> usable(top);
  for (long long j = 0; j < top; j++) usable[j] = space.usable(j);

  size_t begin = 0;
  while (begin < questions.size()) {
    // The block: as many questions as keep their distinct words in budget.
    std::unordered_map<long long, long long> slot;
    std::vector<long long> rows;
    size_t end = begin;
    while (end < questions.size()) {
      long long fresh = 0;
      for (long long w : questions[end]) fresh += !slot.count(w);
      if (static_cast<long long>(rows.size()) + fresh > max_words) break;
      for (long long w : questions[end]) {
        if (slot.emplace(w, static_cast<long long>(rows.size())).second) rows.push_back(w);
      }
      end++;
    }
    std::vector<std::array<long long, 3>> in_block;  // each question's words as rows of `sim`
    for (size_t q = begin; q < end; q++) {
      in_block.push_back({slot[questions[q][0]], slot[questions[q][1]], slot[questions[q][2]]});
    }
    const long long k = static_cast<long long>(rows.size());
    RowMatrix words(k, d);
    for (long long i = 0; i < k; i++) words.row(i) = Eigen::Map<const Eigen::RowVectorXf>(space.row(rows[i]), d);
    RowMatrix sim(k, top);
    ParallelRanges(top, space.threads(), 1024, [&](long long j0, long long j1) {
      sim.middleCols(j0, j1 - j0).noalias() = words * candidates.middleRows(j0, j1 - j0).transpose();
    });
    ParallelRanges(static_cast<long long>(end - begin), space.threads(), 16, [&](long long q0, long long q1) {
      for (long long q = q0; q < q1; q++) {
        const std::array<long long, 3> &question = questions[begin + q];
        const float *sa = sim.row(in_block[q][0]).data();
        const float *sb = sim.row(in_block[q][1]).data();
        const float *sc = sim.row(in_block[q][2]).data();
        float best_add = -INFINITY, best_mul = -INFINITY;
        long long add = -1, mul = -1;
        for (long long j = 0; j < top; j++) {
          if (!usable[j] || j == question[0] || j == question[1] || j == question[2]) continue;
          const float s_add = sb[j] - sa[j] + sc[j];
          const float s_mul = (1 + sb[j]) * 0.5f * ((1 + sc[j]) * 0.5f) / ((1 + sa[j]) * 0.5f + 0.001f);
          if (s_add > best_add) {
            best_add = s_add;
            add = j;
          }
          if (s_mul > best_mul) {
            best_mul = s_mul;
            mul = j;
          }
        }
        answers[begin + q] = {add, mul};
      }
    });
    begin = end;
  }
  return answers;
}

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
