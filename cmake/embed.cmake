# tavrin_embed(<target> NAMESPACE <ns> FILES <symbol>=<file>...)
# Compiles each file into the target as `extern const std::string_view
# <ns>::<symbol>` (declared in a generated header <target>_embedded.h, in
# the generated folder's mirror of the calling source folder, so it is
# included as "<source folder>/<target>_embedded.h"), so the program
# carries the data and reads nothing at run time.
function(tavrin_embed target)
  cmake_parse_arguments(E "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(header "${TAVRIN_GENERATED_DIR}/${folder}/${target}_embedded.h")
  set(header_text "// Generated: data compiled into the program.\n#pragma once\n#include <string_view>\nnamespace ${E_NAMESPACE} {\n")
  set(sources "")
  foreach(entry ${E_FILES})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 symbol)
    list(GET parts 1 file)
    get_filename_component(file "${file}" ABSOLUTE)
    set(source "${out_dir}/${symbol}.cc")
    add_custom_command(
      OUTPUT "${source}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${source} -DSYMBOL=${symbol}
              -DNAMESPACE=${E_NAMESPACE} -P "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
      DEPENDS "${file}" "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
      VERBATIM)
    list(APPEND sources "${source}")
    string(APPEND header_text "extern const std::string_view ${symbol};\n")
  endforeach()
  string(APPEND header_text "}  // namespace ${E_NAMESPACE}\n")
  file(CONFIGURE OUTPUT "${header}" CONTENT "${header_text}")
  target_sources(${target} PRIVATE ${sources})
endfunction()
