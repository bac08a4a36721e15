# tavrin_slow_test(<test> <seconds>): the test takes more than a few seconds
# by design (a real delay, a second build tree, installers): label "slow",
# which the quick tier leaves out, and a cost of about <seconds> on an idle
# machine, so that CTest starts it before the short ones while it has no
# timings of its own yet.
function(tavrin_slow_test test seconds)
  set_property(TEST ${test} APPEND PROPERTY LABELS slow)
  set_tests_properties(${test} PROPERTIES COST ${seconds})
endfunction()

# tavrin_unity(<target>): the target's C++ sources are compiled as one unit
# (a unity build), so GoogleTest's, JSON's and asio's headers are parsed
# once per target instead of once per file: most of a file's compile time
# is those headers. Helpers in a file's anonymous namespace therefore need
# names that no other file of the same target uses.
# The unit includes the sources by their path from the repository root (an
# include root), not by absolute path as CMake's own unity files do: its
# text is then the same in every clone, and ccache finds a unit compiled
# in another clone.
# Left out, and compiled on their own as before: generated sources (their
# path is in the build tree), sources of another language (C), sources
# with compile settings of their own (grouped, their settings would reach
# the other files or be lost) and generator expressions.
function(tavrin_unity target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(grouped "")
  set(text "// The sources of ${target}, compiled as one unit (cmake/testing.cmake).\n")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cc|cpp|cxx)$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
    file(RELATIVE_PATH in_build "${CMAKE_BINARY_DIR}" "${path}")
    if(relative MATCHES "^\\.\\./" OR NOT in_build MATCHES "^\\.\\./")
      continue()
    endif()
    get_source_file_property(language "${path}" TARGET_DIRECTORY ${target} LANGUAGE)
    set(own_settings FALSE)
    if(language AND NOT language STREQUAL "CXX")
      set(own_settings TRUE)
    endif()
    foreach(property GENERATED SKIP_UNITY_BUILD_INCLUSION
                     COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${path}" TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(own_settings TRUE)
      endif()
    endforeach()
    if(own_settings)
      continue()
    endif()
    list(APPEND grouped "${path}")
    string(APPEND text "#include \"${relative}\"\n")
  endforeach()
  if(NOT grouped)
    return()
  endif()
  set(unit "${binary_dir}/${target}_unity.cc")
  file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}" @ONLY)
  # The included files still count as sources (IDEs, dependency scans).
  target_sources(${target} PRIVATE "${unit}")
  set_source_files_properties(${grouped} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# tavrin_library_unity(): each static library of the project is compiled
# as one unit (tavrin_unity), for the trees that build only tests and
# fuzzers (sanitizers, fuzzing), where every library's files otherwise
# parse the JSON and asio headers again. Called once, after every target is
# declared. The trees that build the shipped programs compile each file on
# its own: a library unit would rebuild whole libraries for a one-file edit.
function(tavrin_library_unity)
  tavrin_library_unity_in("${CMAKE_SOURCE_DIR}")
endfunction()

function(tavrin_library_unity_in dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      tavrin_unity(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tavrin_library_unity_in("${subdir}")
  endforeach()
endfunction()

# tavrin_unit_test_program(name source... LIBS lib...): the GoogleTest
# program itself, as every tree builds it (cmake/windows.cmake registers it
# for Wine instead of CTest).
function(tavrin_unit_test_program name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  tavrin_unity(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main tavrin_flags)
  target_compile_definitions(${name} PRIVATE TAVRIN_WPT_DIR="${TAVRIN_WPT_DIR}"
                                             TAVRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# add_tavrin_unit_test(name source... LIBS lib...)
# A GoogleTest binary whose tests carry the label "unit", so the sanitizer
# build can run exactly these.
function(add_tavrin_unit_test name)
  tavrin_unit_test_program(${name} ${ARGN})
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()
