# add_tavrin_unit_test(name source... LIBS lib...)
# A GoogleTest binary whose tests carry the label "unit", so the sanitizer
# build can run exactly these.
function(add_tavrin_unit_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main tavrin_flags)
  target_compile_definitions(${name} PRIVATE TAVRIN_WPT_DIR="${TAVRIN_WPT_DIR}"
                                             TAVRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()
