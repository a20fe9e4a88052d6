# Fails when a file under src/ includes a header of a layer above its own.
# The layers, from the bottom: a directory may include headers of its own
# layer and of the layers before it in this list. Files directly in src/
# (the settings header) count as the bottom layer. A new directory under
# src/ must be placed in this list.
#
#   cmake -DSOURCE_DIR=<repository> -P cmake/CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
set(TAMARISK_LAYERS base corpus vocab knowledge model train output modelfile vectors tool run cli lexicon convert prepare links eval plot refine explore mpi)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
set(errors "")
foreach(source IN LISTS sources)
  if(source MATCHES "^([^/]+)/")
    set(own "${CMAKE_MATCH_1}")
    list(FIND TAMARISK_LAYERS "${own}" own_rank)
    if(own_rank LESS 0)
      string(APPEND errors "src/${own}/ is not in the layer order: add it to TAMARISK_LAYERS in cmake/CheckLayers.cmake\n")
      continue()
    endif()
  else()
    set(own_rank 0)
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(line MATCHES "\"([^/\"]+)/[^\"]*\"")
      set(target "${CMAKE_MATCH_1}")
      list(FIND TAMARISK_LAYERS "${target}" target_rank)
      if(target_rank LESS 0)
        string(APPEND errors "src/${source}: includes from unknown layer ${target}/\n")
      elseif(target_rank GREATER own_rank)
        string(APPEND errors "src/${source}: ${line} reaches up to ${target}/\n")
      endif()
    endif()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "Upward includes (layers from the bottom: ${TAMARISK_LAYERS}):\n${errors}")
endif()
