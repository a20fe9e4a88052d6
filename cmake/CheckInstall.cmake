# Installs a build into a fresh prefix and checks what arrives: every
# program, its manual page (rendered by man without a warning, with the
# sections a user looks for and the other programs under SEE ALSO), the
# bundled data (found by the installed programs) and the documentation, and
# the Python package (importable from the prefix) when PYTHON is given.
#
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<repository> -DPROGRAMS=<a;b;...> [-DPYTHON=<python3>]
#         -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR PROGRAMS)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
# The prefix is the user base of this install, as ~/.local is a user's: the
# Python package must land in its user site, where the interpreter looks.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONUSERBASE=${prefix}
                        ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
set(errors "")

# GNUInstallDirs decides lib vs lib64 and the like; bin, share/man and
# share hold for every prefix but /usr and /opt special cases.
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS "${prefix}/bin/${program}")
    string(APPEND errors "bin/${program} not installed\n")
  endif()
endforeach()
# A program of the project built but left out of the install.
file(GLOB_RECURSE built LIST_DIRECTORIES false RELATIVE "${BUILD_DIR}" "${BUILD_DIR}/tamarisk" "${BUILD_DIR}/*/tamarisk-*")
foreach(path IN LISTS built)
  get_filename_component(name "${path}" NAME)
  if(path MATCHES "(^|/)(CMakeFiles|install-check)/" OR name MATCHES "\\.")
    continue()
  endif()
  if(NOT name IN_LIST PROGRAMS)
    string(APPEND errors "${path} is built but not installed: add it with tamarisk_add_tool()\n")
  endif()
endforeach()

execute_process(COMMAND "${prefix}/bin/tamarisk" --version RESULT_VARIABLE rc OUTPUT_VARIABLE version)
if(NOT rc EQUAL 0 OR NOT version MATCHES "^tamarisk [0-9]+\\.[0-9]+\\.[0-9]+ \\(CORVELLE [^)]*\\)\n$")
  string(APPEND errors "installed tamarisk --version gave '${version}' (status ${rc})\n")
endif()

find_program(MAN man)
if(NOT MAN)
  message(STATUS "man not found: the pages are installed but not rendered")
endif()
foreach(program IN LISTS PROGRAMS)
  set(page "${prefix}/share/man/man1/${program}.1")
  if(NOT EXISTS "${page}")
    string(APPEND errors "share/man/man1/${program}.1 not installed: write man/${program}.1.in\n")
    continue()
  endif()
  if(NOT MAN)
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8 "${MAN}" --warnings -l "${page}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR warnings)
    string(APPEND errors "man --warnings -l ${page}: status ${rc}, warnings: ${warnings}\n")
    continue()
  endif()
  foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO")
    if(NOT text MATCHES "\n${section}\n")
      string(APPEND errors "${program}.1 has no ${section} section\n")
    endif()
  endforeach()
  string(REGEX REPLACE ".*\nSEE ALSO\n" "" see_also "${text}")
  string(REGEX REPLACE "[ \n]+" " " see_also "${see_also}")
  foreach(other IN LISTS PROGRAMS)
    if(NOT other STREQUAL program AND NOT see_also MATCHES "(^| )${other}\\(1\\)")
      string(APPEND errors "${program}.1 does not name ${other}(1) under SEE ALSO\n")
    endif()
  endforeach()
endforeach()

foreach(doc README.md CHANGELOG.md guide.md formats.md design.md performance.md testing.md)
  if(NOT EXISTS "${prefix}/share/doc/tamarisk/${doc}")
    string(APPEND errors "share/doc/tamarisk/${doc} not installed\n")
  endif()
endforeach()

file(GLOB_RECURSE data LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}/data" "${SOURCE_DIR}/data/*")
if(NOT data)
  string(APPEND errors "no bundled data found in ${SOURCE_DIR}/data\n")
endif()
foreach(f IN LISTS data)
  if(NOT EXISTS "${prefix}/share/tamarisk/${f}")
    string(APPEND errors "share/tamarisk/${f} not installed\n")
  endif()
endforeach()

# The installed programs read their own copy of the data: a set added to it
# shows in the report (the source tree's copy is only the build tree's).
if("tamarisk-eval" IN_LIST PROGRAMS AND EXISTS "${prefix}/share/tamarisk/wordsim")
  file(WRITE "${prefix}/share/tamarisk/wordsim/INSTALLED-ONLY.txt" "king queen 9\nking man 2\nqueen man 3\n")
  file(WRITE "${prefix}/check.vec" "3 2\nking 1 0\nqueen 0.9 0.1\nman 0 1\n")
  execute_process(COMMAND "${prefix}/bin/tamarisk-eval" -vectors "${prefix}/check.vec" -similarity bundled
                  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT report MATCHES "\nINSTALLED-ONLY +3 +3 +1.0000\n")
    string(APPEND errors "installed tamarisk-eval -similarity bundled did not read share/tamarisk/wordsim (status ${rc}):\n${report}\n")
  endif()
endif()

if(PYTHON)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONUSERBASE=${prefix} PYTHONDONTWRITEBYTECODE=1
                          "${PYTHON}" -c "import tamarisk; print(tamarisk.__file__)"
                  WORKING_DIRECTORY "${prefix}" RESULT_VARIABLE rc OUTPUT_VARIABLE where ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT where MATCHES "^${prefix}/lib[^/]*/python3[^/]*/site-packages/tamarisk/")
    string(APPEND errors "import tamarisk from the user site of the prefix gave '${where}' (status ${rc}): ${err}\n")
  endif()
endif()

file(REMOVE_RECURSE "${prefix}")
if(errors)
  message(FATAL_ERROR "Install check failed:\n${errors}")
endif()
