# Installs a build into a fresh prefix and checks what arrives: every
# program, its manual page (rendered by man without a warning, with the
# sections a user looks for and the other programs under SEE ALSO) and the
# bundled data.
#
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<repository> -DPROGRAMS=<a;b;...> -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR PROGRAMS)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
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

file(GLOB_RECURSE data LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}/data" "${SOURCE_DIR}/data/*")
if(NOT data)
  string(APPEND errors "no bundled data found in ${SOURCE_DIR}/data\n")
endif()
foreach(f IN LISTS data)
  if(NOT EXISTS "${prefix}/share/tamarisk/${f}")
    string(APPEND errors "share/tamarisk/${f} not installed\n")
  endif()
endforeach()

file(REMOVE_RECURSE "${prefix}")
if(errors)
  message(FATAL_ERROR "Install check failed:\n${errors}")
endif()
