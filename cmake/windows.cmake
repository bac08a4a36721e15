# The Windows build, cross-compiled with cmake/mingw-w64.cmake: the
# libraries MinGW lacks (made once per machine by
# tools/windows/build-deps.sh), the settings every target shares, the
# executable's resources, and the unit tests run under Wine.

# The libraries are kept in a per-user cache shared by every build tree and
# clone on the machine, in a folder keyed by everything they are made from.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_cache_home "$ENV{XDG_CACHE_HOME}")
else()
  set(_cache_home "$ENV{HOME}/.cache")
endif()
set(TAVRIN_WIN_DEPS_CACHE "${_cache_home}/tavrin-desktop/win-deps" CACHE PATH
    "Folder holding the cross-built Windows libraries, one subfolder per set of inputs")
set(TAVRIN_WIN_ICU "${CMAKE_BINARY_DIR}/win-icu")
execute_process(
  COMMAND bash "${CMAKE_SOURCE_DIR}/tools/windows/build-deps.sh" "${TAVRIN_WIN_DEPS_CACHE}"
          "${CMAKE_SOURCE_DIR}/framework/win32/icu/icu_binding.cc" "${TAVRIN_WIN_ICU}"
  RESULT_VARIABLE _deps_rc
  OUTPUT_VARIABLE TAVRIN_WIN_DEPS
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _deps_rc EQUAL 0 OR NOT IS_DIRECTORY "${TAVRIN_WIN_DEPS}")
  message(FATAL_ERROR "tools/windows/build-deps.sh failed; the Windows libraries are missing")
endif()
message(STATUS "Windows libraries: ${TAVRIN_WIN_DEPS}")
list(APPEND CMAKE_FIND_ROOT_PATH "${TAVRIN_WIN_ICU}")
list(APPEND CMAKE_PREFIX_PATH "${TAVRIN_WIN_ICU}")
list(APPEND CMAKE_FIND_ROOT_PATH "${TAVRIN_WIN_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "${TAVRIN_WIN_DEPS}")
set(ENV{PKG_CONFIG_LIBDIR} "${TAVRIN_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Header-only libraries (asio) live there, as they live in /usr/include on
# Linux.
include_directories(SYSTEM "${TAVRIN_WIN_DEPS}/include")

# The WebView2 SDK (headers and the redistributable loader DLL), pinned to
# one NuGet package version and that package's SHA-512, fetched once per
# machine into the same per-user cache and checked after every fetch.
set(TAVRIN_WEBVIEW2_VERSION 1.0.4314.35)
set(TAVRIN_WEBVIEW2_SHA512
    "cOaiVqP3BmQHMnxGpZzANM22tUXgycrisyJHjIGNzIaMsm8iXj7Kx+ceYg+RbYwJtzT009qfcFTocvVLY+ekMw==")
set(TAVRIN_WEBVIEW2_CACHE "${_cache_home}/tavrin-desktop/webview2" CACHE PATH
    "Folder holding the WebView2 SDK packages, one subfolder per version")
execute_process(
  COMMAND bash "${CMAKE_SOURCE_DIR}/tools/windows/fetch-webview2-sdk.sh" "${TAVRIN_WEBVIEW2_CACHE}"
          "${TAVRIN_WEBVIEW2_VERSION}" "${TAVRIN_WEBVIEW2_SHA512}"
  RESULT_VARIABLE _webview2_rc
  OUTPUT_VARIABLE TAVRIN_WEBVIEW2_PACKAGE
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _webview2_rc EQUAL 0 OR NOT EXISTS "${TAVRIN_WEBVIEW2_PACKAGE}/build/native/include/WebView2.h")
  message(FATAL_ERROR "tools/windows/fetch-webview2-sdk.sh failed; the WebView2 SDK "
                      "${TAVRIN_WEBVIEW2_VERSION} is missing or does not match its pinned hash")
endif()
message(STATUS "WebView2 SDK: ${TAVRIN_WEBVIEW2_PACKAGE}")
set(TAVRIN_WEBVIEW2_LOADER_DLL "${TAVRIN_WEBVIEW2_PACKAGE}/build/native/x64/WebView2Loader.dll")
set(TAVRIN_WEBVIEW2_NOTICES "${TAVRIN_WEBVIEW2_PACKAGE}/LICENSE.txt"
                            "${TAVRIN_WEBVIEW2_PACKAGE}/NOTICE.txt")
# MinGW's MIDL_INTERFACE drops the interface ids, so __uuidof() has nothing
# to read: every id is declared again from the header's own strings.
set(_webview2_ids
    "${TAVRIN_GENERATED_DIR}/framework/win32/webview2_compat/webview2_interface_ids.h")
include(cmake/webview2_ids.cmake)
tavrin_webview2_interface_ids("${TAVRIN_WEBVIEW2_PACKAGE}/build/native/include/WebView2.h"
                              "${_webview2_ids}")
# WebView2.h includes "EventToken.h" by its bare name; our stand-in is copied
# into a folder of the SDK's own, so no source folder becomes an include root.
configure_file("${CMAKE_SOURCE_DIR}/framework/win32/webview2_compat/EventToken.h"
               "${CMAKE_BINARY_DIR}/webview2-compat/EventToken.h" COPYONLY)
add_library(tavrin_webview2_sdk INTERFACE)
target_include_directories(tavrin_webview2_sdk SYSTEM INTERFACE
  "${CMAKE_BINARY_DIR}/webview2-compat"
  "${TAVRIN_WEBVIEW2_PACKAGE}/build/native/include")
target_link_libraries(tavrin_webview2_sdk INTERFACE ole32 uuid)

# Windows 10 API; UTF-16 entry points. The ICU headers describe the
# system's icu.dll: plain names, no import or export decoration.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                        U_DISABLE_RENAMING=1 U_STATIC_IMPLEMENTATION U_EXPORT=)
# MinGW's g++ 12 reports two known false positives in libstdc++'s own
# headers (string copies and std::optional, GCC bugs 105329 and 80635) at
# -O2 where the Linux build of the same g++ does not.
add_compile_options(-Wno-restrict -Wno-maybe-uninitialized)
# Programs carry their C++ runtime and threads library: nothing to install.
add_link_options(-static)
# GCC bug 110572: in C++23 mode g++ 12 emits std::type_info::operator== as
# an inline (COMDAT) copy in every object that compares types, while
# MinGW's static libstdc++ defines the same function out of line, and the
# linker calls the two a duplicate definition. Only links that pull in the
# static libstdc++ meet it: C++ executables and shared libraries. They
# alone accept duplicates; static libraries are never linked on their own,
# and C programs do not get it, so a real duplicate still fails there.
add_link_options(
  "$<$<AND:$<LINK_LANGUAGE:CXX>,$<IN_LIST:$<TARGET_PROPERTY:TYPE>,EXECUTABLE;SHARED_LIBRARY>>:-Wl,--allow-multiple-definition>")
# asio's I/O on Windows.
link_libraries(ws2_32 mswsock)

# tavrin_windows_resources(<target>): the shell's resources (manifest, icon
# group 32512, version record) in <target>.
function(tavrin_windows_resources target)
  set(TAVRIN_RC_MANIFEST "${CMAKE_SOURCE_DIR}/windows/tavrin.manifest")
  set(TAVRIN_RC_ICON "${CMAKE_SOURCE_DIR}/icons/icon.ico")
  set(TAVRIN_RC_VERSION "${TAVRIN_VERSION}")
  string(REPLACE "\"" "\"\"" TAVRIN_RC_COMPANY_NAME "${TAVRIN_COMPANY_NAME}")
  string(REPLACE "\"" "\"\"" TAVRIN_RC_LEGAL_COPYRIGHT "${TAVRIN_LEGAL_COPYRIGHT}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  configure_file("${CMAKE_SOURCE_DIR}/windows/tavrin.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  set_source_files_properties("${rc}" PROPERTIES
    OBJECT_DEPENDS "${TAVRIN_RC_MANIFEST};${TAVRIN_RC_ICON}")
endfunction()

# tavrin_windows_executable(<target>): a windowed program with a 1 MiB
# main-thread stack (4 KiB committed) and the shell's resources.
function(tavrin_windows_executable target)
  tavrin_windows_resources(${target})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  # Reserve and commit in one argument (-Wl, would split them).
  target_link_options(${target} PRIVATE "SHELL:-Xlinker --stack=1048576,4096")
endfunction()

# Unit tests: the same GoogleTest programs, run under Wine in a fresh
# prefix (tests/wine). Those listed here run; the others are built only
# on request, as they need what Wine or this layer does not give.
set(TAVRIN_WINE_UNIT_TESTS
    glob_test semver_test tavrin_url_tests urlpattern_test minisign_base64_test
    app_test recovery_test config_test acl_test bridge_policy_test dialog_test
    install_command_line_test earlier_update_dirs_test notification_test toast_delivery_test
    opener_policy_test opener_scope_test
    CACHE STRING "Unit test programs run under Wine")
function(add_tavrin_unit_test name)
  tavrin_unit_test_program(${name} ${ARGN})
  # The shell's resources too: the application context takes its default
  # window icon from the running program's icon group.
  tavrin_windows_resources(${name})
  if(name IN_LIST TAVRIN_WINE_UNIT_TESTS)
    set_property(GLOBAL APPEND PROPERTY TAVRIN_WINE_UNIT_TEST_TARGETS ${name})
  else()
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()
