# Compiler flags shared by every target of the project.

# Compiles go through ccache when it is there. Paths below the source folder
# are hashed relative to it and the build folder is left out of the hash, so
# clones and build trees on one machine share the cache; a hit gives the
# object the same compile would have made.
option(TAVRIN_CCACHE "Compile through ccache when it is installed" ON)
find_program(TAVRIN_CCACHE_PROGRAM ccache)
if(TAVRIN_CCACHE AND TAVRIN_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_launcher env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true ${TAVRIN_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

add_library(tavrin_flags INTERFACE)
target_compile_options(tavrin_flags INTERFACE -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O2 reports false -Wrestrict overlaps inside libstdc++'s own
  # std::string code and false maybe-uninitialized reads of engaged
  # std::optional values (both fixed in GCC 13). Real uninitialised reads
  # are still caught by the sanitizer build.
  target_compile_options(tavrin_flags INTERFACE -Wno-restrict -Wno-maybe-uninitialized)
endif()
if(TAVRIN_WERROR)
  target_compile_options(tavrin_flags INTERFACE -Werror)
endif()

if(TAVRIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TAVRIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TAVRIN_FUZZ needs clang (for example CXX=clang++-16)")
  endif()
  # libc++ 16 carries std::expected; libstdc++ 12's needs a newer clang.
  add_compile_options(-stdlib=libc++ -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-stdlib=libc++ -fsanitize=address,undefined)
endif()

if(TAVRIN_FUZZ)
  # Builds every fuzzer and only what they need.
  add_custom_target(fuzzers)
endif()

# add_tavrin_fuzzer(name source... LIBS lib...)
function(add_tavrin_fuzzer name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  if(NOT TAVRIN_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${F_LIBS} tavrin_flags)
  # Debian's libFuzzer runtime is built against libstdc++; the targets use
  # libc++, so the runtime needs libstdc++ beside it.
  target_link_options(${name} PRIVATE -fsanitize=fuzzer
                      -Wl,--push-state,--no-as-needed,-lstdc++,--pop-state)
  set_property(GLOBAL APPEND PROPERTY TAVRIN_FUZZERS ${name})
  add_dependencies(fuzzers ${name})
endfunction()
