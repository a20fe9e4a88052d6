# Builds the Debian package of a build tree and checks it without
# installing it: its file list (every program, manual page, the data, the
# documentation and the Python package in their places under /usr, nothing
# elsewhere), its declared dependencies, lintian's verdict where lintian is
# installed, and the unpacked files at work in a scratch root: the trainer's
# --version, the manual pages, tamarisk-eval reading the package's own data,
# the Python package importing.
#
#   cmake -DBUILD_DIR=<build> -DPROGRAMS=<a;b;...> [-DPYTHON=<python3>] -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR PROGRAMS)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

set(work "${BUILD_DIR}/package-check")
file(REMOVE_RECURSE "${work}")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${work}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB deb "${work}/tamarisk_*_*.deb")
if(NOT rc EQUAL 0 OR NOT deb)
  message(FATAL_ERROR "cpack -G DEB failed (status ${rc}):\n${out}${err}")
endif()
get_filename_component(name "${deb}" NAME)
if(NOT name MATCHES "^tamarisk_[0-9]+\\.[0-9]+\\.[0-9]+_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "package named ${name}, not tamarisk_<version>_<arch>.deb")
endif()
set(errors "")

execute_process(COMMAND dpkg-deb -c "${deb}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
string(REGEX REPLACE "[^\n]* \\./" "/" paths "${listing}")
string(REPLACE "\n" ";" paths "${paths}")
set(expected /usr/share/tamarisk/kjv.txt /usr/share/tamarisk/wordsim/EN-MEN-TR-3k.txt
             /usr/share/doc/tamarisk/copyright /usr/share/doc/tamarisk/changelog.gz
             /usr/share/doc/tamarisk/README.md /usr/share/doc/tamarisk/guide.md)
foreach(program IN LISTS PROGRAMS)
  list(APPEND expected /usr/bin/${program} /usr/share/man/man1/${program}.1.gz)
endforeach()
if(PYTHON)
  list(APPEND expected /usr/lib/python3/dist-packages/tamarisk/__init__.py
                       /usr/lib/python3/dist-packages/tamarisk/py.typed)
endif()
foreach(path IN LISTS expected)
  if(NOT path IN_LIST paths)
    string(APPEND errors "${name} lacks ${path}\n")
  endif()
endforeach()
foreach(path IN LISTS paths)
  if(path AND NOT path MATCHES "^/usr/(bin|lib/python3/dist-packages|share/(man/man1|doc/tamarisk|tamarisk))(/|$)"
     AND NOT path MATCHES "^/(usr/(lib|share|share/man|share/doc|lib/python3)?/?)?$")
    string(APPEND errors "${name} holds ${path}, outside the package's places\n")
  endif()
endforeach()
if(listing MATCHES "[^\n]*\\.1\n")
  string(APPEND errors "${name} holds an uncompressed manual page\n")
endif()

# Every library the programs link is a dependency, with MPI's only
# recommended (tamarisk-mpi alone needs it).
execute_process(COMMAND dpkg-deb -f "${deb}" Depends OUTPUT_VARIABLE depends)
execute_process(COMMAND dpkg-deb -f "${deb}" Recommends OUTPUT_VARIABLE recommends)
foreach(check tamarisk:libc6:depends tamarisk-prepare:libutf8proc2:depends
              tamarisk-mpi:libopenmpi3:recommends tamarisk-mpi:openmpi-bin:recommends)
  string(REPLACE ":" ";" check "${check}")
  list(GET check 0 program)
  list(GET check 1 package)
  list(GET check 2 field)
  if(program IN_LIST PROGRAMS AND NOT ${field} MATCHES "(^|, )${package}( |,|\n|$)")
    string(APPEND errors "${name}: ${package} is not in ${field} (${${field}})\n")
  endif()
endforeach()
if(depends MATCHES "libopenmpi")
  string(APPEND errors "${name} depends on Open MPI; only tamarisk-mpi needs it: recommend it\n")
endif()

find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning "${deb}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND errors "lintian ${name} (status ${rc}):\n${out}${err}\n")
  endif()
else()
  message(STATUS "lintian not found: the package is not linted")
endif()

# The unpacked files at work: the programs find the data of their own root.
set(root "${work}/root")
execute_process(COMMAND dpkg-deb -x "${deb}" "${root}" RESULT_VARIABLE rc)
execute_process(COMMAND "${root}/usr/bin/tamarisk" --version RESULT_VARIABLE rc OUTPUT_VARIABLE version)
if(NOT rc EQUAL 0 OR NOT version MATCHES "^tamarisk [0-9]+\\.[0-9]+\\.[0-9]+ \\(CORVELLE [^)]*\\)\n$")
  string(APPEND errors "unpacked tamarisk --version gave '${version}' (status ${rc})\n")
endif()
find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8
                          "${MAN}" --warnings -l "${root}/usr/share/man/man1/tamarisk.1.gz"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR warnings OR NOT text MATCHES "\nNAME\n +tamarisk ")
    string(APPEND errors "man -l tamarisk.1.gz: status ${rc}, warnings: ${warnings}\n")
  endif()
endif()
if("tamarisk-eval" IN_LIST PROGRAMS)
  file(WRITE "${root}/usr/share/tamarisk/wordsim/PACKAGED-ONLY.txt" "king queen 9\nking man 2\nqueen man 3\n")
  file(WRITE "${work}/check.vec" "3 2\nking 1 0\nqueen 0.9 0.1\nman 0 1\n")
  execute_process(COMMAND "${root}/usr/bin/tamarisk-eval" -vectors "${work}/check.vec" -similarity bundled
                  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT report MATCHES "\nPACKAGED-ONLY +3 +3 +1.0000\n")
    string(APPEND errors "unpacked tamarisk-eval -similarity bundled did not read usr/share/tamarisk (status ${rc}):\n${report}\n")
  endif()
endif()
if(PYTHON)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${root}/usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1
                          "${PYTHON}" -c "import tamarisk; print(tamarisk.__file__)"
                  WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc OUTPUT_VARIABLE where ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT where MATCHES "^${root}/usr/lib/python3/dist-packages/tamarisk/")
    string(APPEND errors "import tamarisk from the unpacked package gave '${where}' (status ${rc}): ${err}\n")
  endif()
endif()

if(errors)
  message(FATAL_ERROR "Package check of ${name} failed:\n${errors}")
endif()
file(REMOVE_RECURSE "${work}")
