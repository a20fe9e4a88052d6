// tamarisk.Vectors and tamarisk.load: a word-vector table whose matrix is a
// NumPy array over the table's own memory.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <vector>

#include "binding.h"
#include "base/fatal.h"
#include "modelfile/model_file.h"
#include "vectors/formats.h"

namespace tamarisk::python {

// Turns word-vector files, model files or Python sequences into Vectors objects and answers
// lookups, cosine rankings and saves on them. Words cross the Python boundary through one pair of
// converters, so lookups compare the same bytes the table holds. A lookup maps a word to a row
// number, and the rankings score each row that has a direction and pass the scores to one shared
// selection step. Arrays given to Python point into the table and hold a reference to its owner.
// File work and scoring run with the interpreter lock released, so Python objects are read before
// that and built after it.
py::str WordToPython(const std::string &word) {
  PyObject *text = PyUnicode_DecodeUTF8(word.data(), static_cast<Py_ssize_t>(word.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// The inverse of WordToPython: a byte that is not valid UTF-8, such as 0xFF, is U+DCFF in the str
// and becomes 0xFF again here. A bytes object is taken as it stands, so both spellings of a word
// find the same row.
std::string WordFromPython(py::handle word) {
  if (PyBytes_Check(word.ptr())) return std::string(py::reinterpret_borrow<py::bytes>(word));
  if (!PyUnicode_Check(word.ptr())) {
    throw py::type_error("a word is a str or bytes, not " + std::string(py::str(py::type::of(word).attr("__name__"))));
  }
  PyObject *bytes = PyUnicode_AsEncodedString(word.ptr(), "utf-8", "surrogateescape");
  if (bytes == nullptr) throw py::error_already_set();
  return std::string(py::reinterpret_steal<py::bytes>(bytes));
}

// os.fsencode takes str, bytes and path objects and raises TypeError for anything else, so the
// result can be borrowed as bytes unchecked. `argument` only names the offending parameter in the
// message.
std::string PathFromPython(py::handle path, const std::string &argument) {
  py::object name = py::module_::import("os").attr("fsencode")(path);
  std::string bytes(py::reinterpret_borrow<py::bytes>(name));
  // The C library would read the name only up to the NUL: another file.
  if (bytes.find('\0') != std::string::npos) {
    throw py::value_error(argument + ": a file name cannot hold a NUL character: " + std::string(py::repr(path)));
  }
  return bytes;
}

Vectors::Vectors(VectorTable table, std::string source) : table_(std::move(table)), source_(std::move(source)) {
  rows_.reserve(table_.names.size());
  // emplace leaves an existing key alone, so a word repeated in a file maps to its first row; the
  // later rows stay in the table and still take part in rankings.
  for (long long r = 0; r < table_.words; r++) rows_.emplace(table_.names[r], r);
}

long long Vectors::Find(const std::string &word) const {
  auto it = rows_.find(word);
  return it == rows_.end() ? -1 : it->second;
}

// Find reports an absent word as -1; this wrapper turns that into KeyError, so callers can use the
// result as an index without a check of their own.
long long Vectors::Row(py::handle word) const {
  const long long r = Find(WordFromPython(word));
  if (r < 0) throw py::key_error(py::repr(word));
  return r;
}

std::shared_ptr<Vectors> VectorsFrom(py::handle vectors_or_path, const std::string &argument) {
  // An object that is already a Vectors is handed back itself, not copied, so later changes to it
  // are seen by both holders.
  if (py::isinstance<Vectors>(vectors_or_path)) return vectors_or_path.cast<std::shared_ptr<Vectors>>();
  const std::string path = PathFromPython(vectors_or_path, argument);
  return ReadVectors(path, path);
}

std::shared_ptr<Vectors> ReadVectors(const std::string &path, std::string source) {
  VectorTable table;
  std::string error;
  bool ok;
  {
    // Only C++ values are touched inside this block. The failure is carried out in `ok` and
    // `error` and thrown after the block, when the interpreter lock is held again.
    py::gil_scoped_release free;
    ok = ReadVectorFile(path, &table, &error);
  }
  if (!ok) throw Error(error);
  return std::make_shared<Vectors>(std::move(table), std::move(source));
}

namespace {

// Cosine scores of every row against a few query vectors, for one ranking.
struct Scorer {
  // A reference, not a copy: the table must outlive the scorer and keep its size meanwhile.
  const VectorTable &t;
  std::vector<double> norms;  // 0 for a row without a direction

  // The norms are computed anew for each ranking, so values written through `matrix` between two
  // calls are taken into account.
  explicit Scorer(const VectorTable &table) : t(table), norms(table.words) {
    for (long long r = 0; r < t.words; r++) {
      const float *row = t.values.data() + r * t.dim;
      double s = 0;
      // Squares are summed in double: a float near 3.4e38 squares to about 1.2e77, which would
      // overflow a float but fits here.
      for (long long k = 0; k < t.dim; k++) s += static_cast<double>(row[k]) * row[k];
      // A zero row, or one holding an infinity or NaN, gets norm 0, the mark the other steps test
      // for. A row (3, 4) sums to 25 and gets norm 5.
      norms[r] = std::isfinite(s) && s > 0 ? std::sqrt(s) : 0;
    }
  }
  // `unit` must already have length 1 and t.dim entries, and norms[r] must not be 0, since it is
  // the divisor; the callers test the norm first.
  double Cosine(long long r, const std::vector<double> &unit) const {
    const float *row = t.values.data() + r * t.dim;
    double s = 0;
    for (long long k = 0; k < t.dim; k++) s += row[k] * unit[k];
    return s / norms[r];
  }
  // Row r as a unit vector; empty when it has no direction.
  std::vector<double> Unit(long long r) const {
    if (norms[r] == 0) return {};
    std::vector<double> u(t.values.begin() + r * t.dim, t.values.begin() + (r + 1) * t.dim);
    for (double &x : u) x /= norms[r];
    return u;
  }
};

// The counterpart of Scorer::Unit for a vector that need not be a row of the table. It applies the
// same test: a zero, infinite or NaN sum gives an empty vector, which the caller must check before
// scoring.
std::vector<double> UnitOf(std::vector<double> v) {
  double s = 0;
  for (double x : v) s += x * x;
  if (!(std::isfinite(s) && s > 0)) return {};
  for (double &x : v) x /= std::sqrt(s);
  return v;
}

// The n best rows by score, best first, ties in file order; rows in
// `excluded` and rows without a direction left out.
py::list Best(const Vectors &v, const Scorer &scorer, const std::vector<double> &scores,
              const std::vector<long long> &excluded, long long n) {
  std::vector<long long> rows;
  rows.reserve(scores.size());
  for (long long r = 0; r < static_cast<long long>(scores.size()); r++) {
    // A row of norm 0 still holds the 0 its score was initialised with, which is no cosine and
    // could outrank real negative ones. `excluded` has at most three entries, so a linear search
    // is enough.
    if (scorer.norms[r] == 0 || std::find(excluded.begin(), excluded.end(), r) != excluded.end()) continue;
    rows.push_back(r);
  }
  // Clamps n to what can be returned: a negative n gives an empty list, and n = 10 with four
  // usable rows gives four. Without it rows.begin() + k could leave the vector.
  const long long k = std::min<long long>(std::max<long long>(n, 0), static_cast<long long>(rows.size()));
  // Only the first k places are put in order. partial_sort is not stable, so file order among
  // equals comes from comparing row numbers: scores 0.5, 0.9, 0.5 give rows 1, 0, 2.
  std::partial_sort(rows.begin(), rows.begin() + k, rows.end(), [&](long long a, long long b) {
    return scores[a] != scores[b] ? scores[a] > scores[b] : a < b;
  });
  py::list out;
  // Builds Python objects, so the interpreter lock must be held; both callers have left their
  // released block by now.
  for (long long i = 0; i < k; i++) out.append(py::make_tuple(WordToPython(v.table().names[rows[i]]), scores[rows[i]]));
  return out;
}

py::list MostSimilar(const Vectors &v, py::handle query, long long n) {
  const VectorTable &t = v.table();
  std::vector<long long> excluded;
  std::vector<double> q;
  // Text is tested first so that a str or bytes is always looked up as a word, with KeyError when
  // absent, and never tried as an array.
  if (PyUnicode_Check(query.ptr()) || PyBytes_Check(query.ptr())) {
    const long long r = v.Row(query);
    // A word has cosine 1 with itself and would otherwise normally head its own list. A query
    // given as a vector excludes nothing, so a row equal to it can appear.
    excluded.push_back(r);
    q.assign(t.values.begin() + r * t.dim, t.values.begin() + (r + 1) * t.dim);
  } else {
    // Accepts anything NumPy can convert, such as a list or an integer array. A failed conversion
    // yields an empty handle rather than a Python exception, so the one check below covers both
    // that and a wrong shape.
    auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(query);
    if (!a || a.ndim() != 1 || a.shape(0) != t.dim) {
      throw py::value_error("most_similar wants a word or a vector of " + std::to_string(t.dim) + " numbers");
    }
    // The numbers are copied while the lock is held, so scoring does not read memory that Python
    // code may change. The c_style flag makes them contiguous, which this pointer range relies on.
    q.assign(a.data(), a.data() + t.dim);
  }
  std::vector<double> scores(t.words, 0);
  std::unique_ptr<Scorer> scorer;
  {
    py::gil_scoped_release free;
    scorer = std::make_unique<Scorer>(t);
    const std::vector<double> unit = UnitOf(std::move(q));
    if (!unit.empty()) {
      for (long long r = 0; r < t.words; r++) {
        if (scorer->norms[r] != 0) scores[r] = scorer->Cosine(r, unit);
      }
    }
  }
  if (scores.empty() || std::all_of(scorer->norms.begin(), scorer->norms.end(), [](double x) { return x == 0; }))
    return py::list();
  return Best(v, *scorer, scores, excluded, n);
}

// "a is to b as c is to ?" by 3CosAdd: cos(x, b) - cos(x, a) + cos(x, c).
py::list Analogy(const Vectors &v, py::handle a, py::handle b, py::handle c, long long n) {
  const VectorTable &t = v.table();
  // All three lookups come before any scoring, so an absent word raises KeyError at once. The same
  // list later serves as the rows to leave out.
  const std::vector<long long> words = {v.Row(a), v.Row(b), v.Row(c)};
  std::vector<double> scores(t.words, 0);
  std::unique_ptr<Scorer> scorer;
  {
    py::gil_scoped_release free;
    scorer = std::make_unique<Scorer>(t);
    const std::vector<double> ua = scorer->Unit(words[0]), ub = scorer->Unit(words[1]), uc = scorer->Unit(words[2]);
    if (ua.empty() || ub.empty() || uc.empty()) {
      // An emptied score list is the signal, read after the block, that one of the three words has
      // no direction and the answer is an empty list.
      scores.clear();
    } else {
      for (long long r = 0; r < t.words; r++) {
        // Cosines of 0.8 to b, 0.3 to a and 0.6 to c give 0.8 - 0.3 + 0.6 = 1.1, so a score is not
        // itself a cosine and may exceed 1.
        if (scorer->norms[r] != 0) scores[r] = scorer->Cosine(r, ub) - scorer->Cosine(r, ua) + scorer->Cosine(r, uc);
      }
    }
  }
  if (scores.empty()) return py::list();
  return Best(v, *scorer, scores, words, n);
}

// Works on the two rows directly, since a Scorer would compute the norm of every row. For (1, 0)
// and (3, 4) the sums are xy = 3, xx = 1 and yy = 25, giving 3 / sqrt(25) = 0.6.
double Similarity(const Vectors &v, py::handle a, py::handle b) {
  const long long ra = v.Row(a), rb = v.Row(b);
  const VectorTable &t = v.table();
  const float *x = t.values.data() + ra * t.dim, *y = t.values.data() + rb * t.dim;
  double xy = 0, xx = 0, yy = 0;
  for (long long k = 0; k < t.dim; k++) {
    xy += static_cast<double>(x[k]) * y[k];
    xx += static_cast<double>(x[k]) * x[k];
    yy += static_cast<double>(y[k]) * y[k];
  }
  return xy / std::sqrt(xx * yy);
}

// Passing the owner as the base object makes NumPy use the table's memory instead of copying it,
// and keeps the table alive as long as the array. The array is writable, so assigning to it
// changes the vectors. Row 2 of dimension 100 starts 200 floats in.
py::array Row(const std::shared_ptr<Vectors> &v, long long r) {
  const VectorTable &t = v->table();
  return py::array_t<float>({t.dim}, {static_cast<py::ssize_t>(sizeof(float))},
                            const_cast<float *>(t.values.data()) + r * t.dim, py::cast(v));
}

std::shared_ptr<Vectors> FromPython(py::iterable words, py::handle matrix, py::handle name) {
  // Converts to contiguous row-major float32, whatever the input's type or strides; the flat copy
  // into t.values further down depends on that layout.
  auto a = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(matrix);
  if (!a || a.ndim() != 2) throw py::value_error("the matrix must be two-dimensional: one row per word");
  VectorTable t;
  // The words are walked once and counted afterwards, so a generator without a length works too.
  for (py::handle w : words) {
    std::string word = WordFromPython(w);
    // The bytes the vector readers end a word at: a word holding one would
    // not read back as written.
    static const std::string kSeparators(" \t\n\r\v\f\0", 7);
    // The set is built with an explicit length of 7 because its last byte is NUL; built from the
    // bare literal it would stop there and let words with a NUL through.
    if (word.empty() || word.find_first_of(kSeparators) != std::string::npos) {
      throw py::value_error("a word must be non-empty and hold no space, tab, line feed, carriage return, "
                            "vertical tab, form feed or NUL: " + std::string(py::repr(w)));
    }
    t.names.push_back(std::move(word));
  }
  t.words = static_cast<long long>(t.names.size());
  // A second row of a word could never be looked up, and a file saved
  // from it would be read with the first row only.
  {
    // The keys are views into t.names, which must not grow or change while the map lives. All
    // names are in place by now, and the map is gone before the table is moved.
    std::unordered_map<std::string_view, long long> seen;
    for (long long r = 0; r < t.words; r++) {
      if (!seen.emplace(t.names[r], r).second) {
        throw py::value_error("the word " + std::string(py::repr(WordToPython(t.names[r]))) +
                              " is given twice (rows " + std::to_string(seen[t.names[r]]) + " and " +
                              std::to_string(r) + ")");
      }
    }
  }
  t.dim = a.shape(1);
  // Must come before the copy, which reads words times dim floats from the matrix: 3 words against
  // a matrix of 2 rows would read past its end.
  if (a.shape(0) != t.words) {
    throw py::value_error(std::to_string(t.words) + " words but " + std::to_string(a.shape(0)) + " rows");
  }
  if (t.dim < 1) throw py::value_error("the vectors need at least one dimension");
  t.values.assign(a.data(), a.data() + t.words * t.dim);
  auto v = std::make_shared<Vectors>(std::move(t));
  if (!name.is_none()) v->set_name(py::str(name));
  return v;
}

}  // namespace

// The class is held by shared_ptr, which lets an array's base object, a Python variable and C++
// code share one table. The functions with a leading underscore take and return plain values for
// the package's Python side.
void BindVectors(py::module_ &m) {
  // dynamic_attr: the Python side keeps what it derives (the words, the
  // row norms, the counts) with the object.
  py::class_<Vectors, std::shared_ptr<Vectors>>(m, "Vectors",
                                                 "Word vectors: one row of `matrix` per word of `words`.",
                                                 py::dynamic_attr())
      .def(py::init(&FromPython), py::arg("words"), py::arg("matrix"), py::kw_only(), py::arg("name") = py::none(),
           "Vectors from a sequence of words and a matrix of one row per word (copied, as float32); name is "
           "what reports and picture titles call them.")
      .def_property(
          "name",
          [](const Vectors &v) -> py::object {
            // An empty label stands for no name and reads as None; the setter does the reverse and
            // stores None as an empty string.
            if (v.label().empty()) return py::none();
            return py::str(v.label());
          },
          [](Vectors &v, py::object name) { v.set_name(name.is_none() ? std::string() : std::string(py::str(name))); },
          "What reports and picture titles call the vectors: the name given (Vectors(..., name=...) or "
          "by setting it), else the file they were read from or saved to, or None.")
      .def_property_readonly(
          "words",
          [](const Vectors &v) {
            py::list out;
            for (const std::string &w : v.table().names) out.append(WordToPython(w));
            return out;
          },
          "The words in row order (a new list on every call).")
      .def_property_readonly(
          "matrix",
          [](const std::shared_ptr<Vectors> &v) {
            // The strides are in bytes: with dim 100 one row is 400 bytes from the next and one
            // column 4 from the next. Like a single row, the array holds its owner and copies
            // nothing.
            VectorTable &t = v->table();
            return py::array_t<float>({t.words, t.dim},
                                      {static_cast<py::ssize_t>(t.dim * sizeof(float)),
                                       static_cast<py::ssize_t>(sizeof(float))},
                                      t.values.data(), py::cast(v));
          },
          "A float32 array of shape (words, dim) over the table itself: writing to it changes the vectors.")
      .def_property_readonly("dim", [](const Vectors &v) { return v.table().dim; }, "Numbers per vector.")
      .def_property_readonly(
          "path",
          [](const Vectors &v) -> py::object {
            if (v.source().empty()) return py::none();
            return py::str(v.source());
          },
          "The file the vectors were read from or last saved to, or None.")
      .def_property_readonly(
          "binary", [](const Vectors &v) { return v.table().binary; },
          "Whether the vectors were read from a file in binary form.")
      .def("__len__", [](const Vectors &v) { return v.table().words; })
      .def("__contains__",
           [](const Vectors &v, py::handle w) {
             // The type test comes first so that asking for, say, a number answers False instead
             // of raising the TypeError of WordFromPython.
             return (PyUnicode_Check(w.ptr()) || PyBytes_Check(w.ptr())) && v.Find(WordFromPython(w)) >= 0;
           })
      .def("__getitem__", [](const std::shared_ptr<Vectors> &v, py::handle w) { return Row(v, v->Row(w)); })
      .def("__repr__",
           [](const Vectors &v) {
             return "<tamarisk.Vectors: " + std::to_string(v.table().words) + " words of dimension " +
                    std::to_string(v.table().dim) + ">";
           })
      .def("index", [](const Vectors &v, py::handle w) { return v.Row(w); }, py::arg("word"),
           "Row of the word (the first one when it is repeated); KeyError when absent.")
      .def("vector", [](const std::shared_ptr<Vectors> &v, py::handle w) { return Row(v, v->Row(w)); }, py::arg("word"),
           "The word's row of `matrix` (a view, not a copy).")
      .def("similarity", &Similarity, py::arg("a"), py::arg("b"), "Cosine similarity of two words.")
      .def("most_similar", &MostSimilar, py::arg("word_or_vector"), py::arg("n") = 10,
           "The n words of highest cosine to a word (itself left out) or to a vector, as (word, cosine) "
           "pairs, best first; equal scores keep row order; rows of zeros take no part.")
      .def("analogy", &Analogy, py::arg("a"), py::arg("b"), py::arg("c"), py::arg("n") = 10,
           "a is to b as c is to ...: the n words of highest cos(x, b) - cos(x, a) + cos(x, c) (3CosAdd), "
           "the three words left out, as (word, score) pairs.")
      .def(
          "save",
          [](Vectors &v, py::handle path, bool binary) {
            const std::string name = PathFromPython(path, "path");
            std::string error;
            bool ok;
            {
              py::gil_scoped_release free;
              ok = WriteVectorFile(name, v.table(), binary, &error);
            }
            if (!ok) throw Error(error);
            // Reached only after a successful write, so a failed save leaves the former path in
            // place.
            v.set_source(name);
          },
          py::arg("path"), py::arg("binary") = false,
          "Writes the trainer's word-vector file: a '<words> <dim>' line, then one line per word with "
          "its values as text (six decimals) or, with binary=True, as raw float32. The file appears "
          "only when complete.");
  // The shared forms (save(format=...), load(format=...)); the package's
  // Python side passes and keeps the counts and groups.
  m.def(
      "_save_as",
      [](Vectors &v, py::handle path, const std::string &format_name, py::object counts, py::object pairs) {
        const std::string name = PathFromPython(path, "path");
        VectorFormat format;
        if (!VectorFormatFromName(format_name, &format))
          throw py::value_error("format must be one of " + VectorFormatNames() + ", not '" + format_name + "'");
        WordInfo info;
        // With None the counts stay empty. An element that does not convert to an integer raises
        // here, before any file is written.
        if (!counts.is_none())
          for (py::handle c : counts) info.counts.push_back(c.cast<long long>());
        std::vector<std::pair<std::string, std::string>> pair_list;
        // None and an empty sequence differ: with None no groups are computed, while an empty
        // sequence still goes through LexiconGroups below. The pairs are copied into C++ strings
        // here because that call runs without the interpreter lock.
        if (!pairs.is_none()) {
          for (py::handle p : pairs) {
            py::sequence t = py::reinterpret_borrow<py::sequence>(p);
            if (t.size() != 2) throw py::value_error("a pair is two words");
            pair_list.emplace_back(WordFromPython(t[0]), WordFromPython(t[1]));
          }
        }
        std::string error;
        bool ok;
        {
          py::gil_scoped_release free;
          if (!pairs.is_none()) info.groups = LexiconGroups(v.table(), pair_list);
          ok = SaveVectors(name, format, v.table(), info, &error);
        }
        if (!ok) throw Error(error);
        v.set_source(name);
      },
      py::arg("vectors"), py::arg("path"), py::arg("format"), py::arg("counts"), py::arg("pairs"));
  m.def(
      "_load_as",
      [](py::handle path, const std::string &format_name) {
        const std::string name = PathFromPython(path, "path");
        VectorFormat format;
        if (!VectorFormatFromName(format_name, &format))
          throw py::value_error("format must be one of " + VectorFormatNames() + ", not '" + format_name + "'");
        VectorTable table;
        WordInfo info;
        std::string error;
        bool ok;
        {
          py::gil_scoped_release free;
          ok = LoadVectors(name, format, &table, &info, &error);
        }
        if (!ok) throw Error(error);
        py::object counts = py::none(), groups = py::none();
        // Counts or groups the file did not supply come back as None, not as an empty list.
        if (!info.counts.empty()) {
          py::list c;
          for (long long x : info.counts) c.append(x);
          counts = c;
        }
        if (!info.groups.empty()) {
          py::list g;
          for (const std::string &w : info.groups) g.append(WordToPython(w));
          groups = g;
        }
        return py::make_tuple(std::make_shared<Vectors>(std::move(table), name), counts, groups);
      },
      py::arg("path"), py::arg("format"));
  // A model file's input vectors and counts (load_model).
  m.def(
      "_load_model",
      [](py::handle path) {
        const std::string name = PathFromPython(path, "path");
        VectorTable table;
        std::vector<long long> counts;
        std::string refused;
        try {
          // Declared inside the try so that unwinding takes the lock back before the handler runs.
          // The message is then kept in `refused` and thrown after the handler as the binding's
          // own error.
          py::gil_scoped_release free;
          const ModelFile f(name);
          const StoredMatrix &syn0 = f.matrices().at("syn0");
          table.words = syn0.rows;
          table.dim = syn0.cols;
          // CopyRows writes into this buffer, so it must have its full size of rows times cols
          // floats first.
          table.values.resize(static_cast<size_t>(syn0.rows * syn0.cols));
          CopyRows(syn0, 0, syn0.rows, table.values.data());
          // Each name is copied into a string of its own, because the views come from `f`, which
          // is destroyed at the end of this block while the table lives on.
          for (std::string_view w : f.words()) table.names.emplace_back(w);
          counts = f.counts();
        } catch (const ::tamarisk::Error &e) {
          refused = e.what();
        }
        if (!refused.empty()) throw Error(refused);
        py::list c;
        for (long long x : counts) c.append(x);
        return py::make_tuple(std::make_shared<Vectors>(std::move(table), name), c);
      },
      py::arg("path"));
  // "text, text-exact, ...": the forms' names, from the one table of them.
  m.def("_format_names", [] { return VectorFormatNames(); });
  // Returns the format's name rather than its enum value, as _save_as and _load_as take the format
  // by name.
  m.def("_format_for_path", [](const std::string &path) { return VectorFormatName(VectorFormatForPath(path)); });
  // Goes through VectorsFrom, so a Vectors object passed in place of a path is returned as it is.
  m.def(
      "load", [](py::handle path) { return VectorsFrom(path, "path"); }, py::arg("path"),
      "Reads a word-vector file: the trainer's text or binary form, or headered or headerless text "
      "such as fastText's .vec.");
}

}  // namespace tamarisk::python
