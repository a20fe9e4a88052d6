#include "train/objective.h"

#include "knowledge/knowledge.h"
#include "model/model.h"
#include "train/train.h"

namespace tamarisk {

namespace {

class CbowContext final : public Objective {
 public:
  bool Train(const CentreWord &c, WorkerScratch &s) override {
    const long long n = s.parts.n;
    for (long long k = 0; k < n; k++) s.hidden[k] = s.hidden_grad[k] = 0;
    return CbowStep(s.parts, c.word, c.sentence, c.sentence_size, c.cursor, c.window_shrink, s.hidden, s.hidden_grad,
                    s.random_state) > 0;
  }
};

// Clears its own gradient at every turn.
class SkipGramContext final : public Objective {
 public:
  bool Train(const CentreWord &c, WorkerScratch &s) override {
    SkipGramStep(s.parts, c.word, c.sentence, c.sentence_size, c.cursor, c.window_shrink, s.hidden_grad, s.random_state);
    return true;
  }
};

// A worker's copy of the first rows of an output matrix (see RowCopy),
// merged back when the last objective that trains on it is done.
class SharedRows {
 public:
  SharedRows(real *matrix, long long words, long long n) { InitRowCopy(copy_, matrix, words, n); }
  ~SharedRows() { MergeRowCopy(copy_); }
  SharedRows(const SharedRows &) = delete;
  SharedRows &operator=(const SharedRows &) = delete;
  RowCopy *get() { return &copy_; }
  void Merge() { MergeRowCopy(copy_); }

 private:
  RowCopy copy_;
};

// The synonym and antonym steps share syn1lex and so its copy.
class LexicalSteps final : public Objective {
 public:
  using Step = void (*)(const StepParts &, long long, unsigned long long &, real *, RowCopy *);
  LexicalSteps(Step step, std::shared_ptr<SharedRows> rows)
      : step_(step), rows_(std::move(rows)), copy_(rows_ != nullptr ? rows_->get() : nullptr) {}
  bool Train(const CentreWord &c, WorkerScratch &s) override {
    step_(s.parts, c.word, s.random_state, s.hidden_grad, copy_);
    return true;
  }
  // A second merge of the rows that the synonym and antonym steps share adds nothing.
  void Merge() override {
    if (rows_ != nullptr) rows_->Merge();
  }

 private:
  Step step_;
  std::shared_ptr<SharedRows> rows_;
  RowCopy *copy_;
};

class RelationSteps final : public Objective {
 public:
  RelationSteps(const StepParts &p, bool copy_relations, real *copied_rows) {
    if (copy_relations) {
      InitRelationCopy(relations_, p.syn2, p.relation_num, p.n);
      relation_copy_ = &relations_;
    }
    if (copied_rows != nullptr) rows_ = std::make_unique<SharedRows>(copied_rows, p.vocab_size, p.n);
    row_copy_ = rows_ != nullptr ? rows_->get() : nullptr;
  }
  ~RelationSteps() override {
    if (relation_copy_ != nullptr) MergeRelationCopy(relations_);
  }
  RelationSteps(const RelationSteps &) = delete;
  RelationSteps &operator=(const RelationSteps &) = delete;
  bool Train(const CentreWord &c, WorkerScratch &s) override {
    RelationObjective(s.parts, c.word, s.random_state, s.hidden_rel, s.hidden_grad, relation_copy_, row_copy_);
    return true;
  }
  void Merge() override {
    if (relation_copy_ != nullptr) MergeRelationCopy(relations_);
    if (rows_ != nullptr) rows_->Merge();
  }

 private:
  RelationCopy relations_;
  RelationCopy *relation_copy_ = nullptr;
  std::unique_ptr<SharedRows> rows_;
  RowCopy *row_copy_ = nullptr;
};

}  // namespace

ObjectiveList ActiveObjectives(const Settings &st, const Knowledge &k, const StepParts &p, bool shared) {
  ObjectiveList list;
  if (!st.cbow) {
    list.push_back(std::make_unique<SkipGramContext>());
    if (!st.knowledge_sg) return list;
  } else {
    list.push_back(std::make_unique<CbowContext>());
  }
  // One worker alone trains every row in place, which keeps its runs
  // exactly reproducible; several share the relation vectors and the most
  // drawn knowledge output rows through their own copies.
  const bool relation_copies = shared && st.alpha_rel <= kCopiedRelationRateLimit;
  std::shared_ptr<SharedRows> lexical_rows;
  if (shared && p.syn1lex != nullptr) lexical_rows = std::make_shared<SharedRows>(p.syn1lex, p.vocab_size, p.n);
  if (k.flag_synonym) list.push_back(std::make_unique<LexicalSteps>(SynonymObjective, lexical_rows));
  if (k.flag_antonym) list.push_back(std::make_unique<LexicalSteps>(AntonymObjective, lexical_rows));
  if (k.flag_triplet) {
    list.push_back(std::make_unique<RelationSteps>(p, relation_copies && p.relation_num > 0,
                                                   relation_copies ? p.syn1rel : nullptr));
  }
  return list;
}

}  // namespace tamarisk
