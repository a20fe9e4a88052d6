// The extension module behind the tamarisk package (python/tamarisk).
#include "binding.h"

PYBIND11_MODULE(_tamarisk, m) {
  namespace py = pybind11;
  using namespace tamarisk::python;
  m.doc() = "The library behind the tamarisk package.";
  // Static because the translator below, a lambda without captures, still uses it after
  // initialisation.
  static py::exception<Error> error(m, "Error");
  py::register_exception_translator([](std::exception_ptr p) {
    // Exceptions of other types leave this handler for pybind11's other translators.
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Error &e) {
      error(e.what());
    }
  });
  BindVectors(m);
  BindTrain(m);
  BindTools(m);
}
