# Writes a C++ source that defines a NUL-terminated char array holding a
# text file, so that a program carries the file with it.
#
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<qualified name> -DHEADER=<include> -P EmbedText.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var INPUT OUTPUT NAME HEADER)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){24})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by cmake/EmbedText.cmake.\n#include \"${HEADER}\"\n\nconst char ${NAME}[] = {\n  ${bytes}'\\0'};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
