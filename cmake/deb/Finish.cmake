# Run by cpack on the staged files before it builds the package
# (CPACK_PRE_BUILD_SCRIPTS): what Debian's policy asks of a package beyond
# an install, kept out of plain cmake --install: the Python extension
# stripped, a Debian changelog, manual pages and that changelog compressed
# with gzip -9n (no name or time stamp, so that two builds give the same
# bytes), the copyright file in the documentation.
cmake_policy(VERSION 3.25)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT EXISTS "${root}/usr/bin")
  message(FATAL_ERROR "nothing staged under ${root}/usr")
endif()
find_program(GZIP gzip REQUIRED)
find_program(STRIP strip REQUIRED)
find_program(DATE date REQUIRED)

# CPACK_STRIP_FILES strips the programs; the Python extension too.
file(GLOB_RECURSE modules "${root}/usr/lib/*.so")
foreach(module IN LISTS modules)
  execute_process(COMMAND ${STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note "${module}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip ${module} failed")
  endif()
endforeach()

# The Debian changelog of a package that is its own upstream: one entry
# for this version, dated as CHANGELOG.md dates the release, pointing at
# CHANGELOG.md for what changed.
set(doc "${root}/usr/share/doc/${CPACK_PACKAGE_NAME}")
file(READ "${doc}/CHANGELOG.md" notes)
set(day "")
if(notes MATCHES "\n## ${CPACK_PACKAGE_VERSION} [^0-9\n]*([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])")
  set(day "${CMAKE_MATCH_1}")
endif()
if(day)
  execute_process(COMMAND ${DATE} -u -R -d "${day}" OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  execute_process(COMMAND ${DATE} -u -R OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
file(WRITE "${doc}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION}; CHANGELOG.md says what changed.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${when}\n")

file(GLOB pages "${root}/usr/share/man/man1/*.1")
foreach(file IN LISTS pages ITEMS "${doc}/changelog")
  execute_process(COMMAND ${GZIP} -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
file(COPY "${CPACK_TAMARISK_SOURCE_DIR}/cmake/deb/copyright" DESTINATION "${doc}")
