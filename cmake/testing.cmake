# tavrin_slow_test(<test> <seconds>): the test takes more than a few seconds
# by design (a real delay, a second build tree, installers): label "slow",
# which the quick tier leaves out, and a cost of about <seconds> on an idle
# machine, so that CTest starts it before the short ones while it has no
# timings of its own yet.
function(tavrin_slow_test test seconds)
  set_property(TEST ${test} APPEND PROPERTY LABELS slow)
  set_tests_properties(${test} PROPERTIES COST ${seconds})
endfunction()

# tavrin_unit_test_unity(<target>): the test program's sources are compiled
# as one unit (a unity build), so GoogleTest's, JSON's and asio's headers are
# parsed once per program instead of once per file: most of a test file's
# compile time is those headers. Helpers in a file's anonymous namespace
# therefore need names that no other file of the same program uses.
# The unit includes the sources by their path from the repository root (an
# include root), not by absolute path as CMake's own unity files do: its
# text is then the same in every clone, and ccache finds a unit compiled
# in another clone.
function(tavrin_unit_test_unity target)
  get_target_property(sources ${target} SOURCES)
  set(text "// The sources of ${target}, compiled as one unit (cmake/testing.cmake).\n")
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
    string(APPEND text "#include \"${relative}\"\n")
  endforeach()
  set(unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity.cc")
  file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}" @ONLY)
  set_property(TARGET ${target} PROPERTY SOURCES "${unit}")
  # The included files still count as sources (IDEs, dependency scans).
  target_sources(${target} PRIVATE ${sources})
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# add_tavrin_unit_test(name source... LIBS lib...)
# A GoogleTest binary whose tests carry the label "unit", so the sanitizer
# build can run exactly these.
function(add_tavrin_unit_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  tavrin_unit_test_unity(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main tavrin_flags)
  target_compile_definitions(${name} PRIVATE TAVRIN_WPT_DIR="${TAVRIN_WPT_DIR}"
                                             TAVRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()
