// Pieces the parts of the Python module share.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "vectors/vectors.h"

namespace tamarisk::python {

namespace py = pybind11;

// Raised as tamarisk.Error, with the command line's message.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Words are bytes: text that is not UTF-8 comes through as lone surrogates
// and goes back unchanged.
py::str WordToPython(const std::string &word);
std::string WordFromPython(py::handle word);
// A file name from str, bytes or os.PathLike; ValueError naming `argument`
// when it holds a NUL.
std::string PathFromPython(py::handle path, const std::string &argument);
// A keyword argument as a tool's option, appended to *args: "-name" ('_'
// read as '-') with 1 or 0 for a bool, the number, the file name, or, for a
// sequence, the option once per element; the tool's own reader then checks
// the value. A message names the argument as `keyword`.
void AddOption(std::vector<std::string> *args, std::string name, py::handle value, const std::string &keyword);

// The table behind a tamarisk.Vectors object.
class Vectors {
 public:
  explicit Vectors(VectorTable table, std::string source = "");

  const VectorTable &table() const { return table_; }
  VectorTable &table() { return table_; }
  const std::string &source() const { return source_; }
  void set_source(std::string source) { source_ = std::move(source); }
  // What reports and pictures call the vectors: the name given, else the
  // file they came from ("" for vectors made in memory without a name).
  const std::string &label() const { return name_.empty() ? source_ : name_; }
  const std::string &name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  // Row of `word` (the first of repeated words), or -1.
  long long Find(const std::string &word) const;
  // Row of `word`; KeyError when it is not there.
  long long Row(py::handle word) const;

 private:
  VectorTable table_;
  std::string source_;  // the file it was read from or written to, if any
  std::string name_;    // given by the caller, if any
  std::unordered_map<std::string, long long> rows_;
};

// The Vectors object a handle holds, or the file a path names read into a
// new one.
std::shared_ptr<Vectors> VectorsFrom(py::handle vectors_or_path, const std::string &argument);
// The file read into a new Vectors object whose source is `source`.
std::shared_ptr<Vectors> ReadVectors(const std::string &path, std::string source);

void BindVectors(py::module_ &m);
void BindTrain(py::module_ &m);
void BindTools(py::module_ &m);
void BindQueries(py::module_ &m);
// Vectors.explore, where the explorer is built.
void BindExplore(py::module_ &m);

}  // namespace tamarisk::python
