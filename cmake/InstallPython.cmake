# Installs the Python package where the interpreter the module was built for
# imports it from under the install prefix: Debian's dist-packages for /usr
# and /usr/local, the user site (site-packages) for ~/.local, a virtual
# environment's site-packages for its own prefix. The prefix is known only
# at install time (cmake --install --prefix), hence a script. Under a prefix
# the interpreter does not search, the package goes to
# lib/python3.X/site-packages and one line says what to set.
#
# Set by the install rule: PYTHON (interpreter), PACKAGE_FILES (list),
# PYTHON_DIR (a fixed directory relative to the prefix; empty = find it).
if(PYTHON_DIR)
  set(dir "${CMAKE_INSTALL_PREFIX}/${PYTHON_DIR}")
  set(searched TRUE)
else()
  execute_process(
    COMMAND "${PYTHON}" -c [[
import os, re, site, sys
prefix = os.path.abspath(sys.argv[1])
places = list(sys.path)
if site.ENABLE_USER_SITE:
    places.append(site.getusersitepackages())
places += site.getsitepackages()
for place in places:
    rel = os.path.relpath(os.path.abspath(place), prefix) if place else ""
    if re.fullmatch(r"lib(64)?/python3(\.\d+)?/(site|dist)-packages", rel):
        print(os.path.abspath(place))
        break
else:
    print("-")
print("lib/python%d.%d/site-packages" % sys.version_info[:2])
]] "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE found RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot ask ${PYTHON} where it imports packages from")
  endif()
  string(REPLACE "\n" ";" found "${found}")
  list(GET found 0 dir)
  list(GET found 1 fallback)
  set(searched TRUE)
  if(dir STREQUAL "-")
    set(dir "${CMAKE_INSTALL_PREFIX}/${fallback}")
    set(searched FALSE)
  endif()
endif()
file(INSTALL ${PACKAGE_FILES} DESTINATION "${dir}/tamarisk")
if(NOT searched)
  message(STATUS "${PYTHON} does not search ${dir}: to import tamarisk, export PYTHONPATH=${dir}")
endif()
