// The extension module behind the tamarisk package (python/tamarisk).
#include "binding.h"
#include "tool/options.h"

PYBIND11_MODULE(_tamarisk, m) {
  namespace py = pybind11;
  using namespace tamarisk::python;
  m.doc() = "The library behind the tamarisk package.";
  m.attr("__version__") = tamarisk::tool::Version();
  // Static, so the translator below can use it without a capture, as pybind11 takes a plain
  // function pointer.
  static py::exception<Error> error(m, "Error");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Error &e) {
      error(e.what());
    }
  });
  BindVectors(m);
  BindTrain(m);
  BindTools(m);
  BindQueries(m);
#ifdef TAMARISK_PYTHON_EXPLORE
  // Comes last because it looks up Vectors and ToolWarning in the module.
  BindExplore(m);
#endif
}
