# Deployment settings, baked into the program at build time. The program
# reads no file, variable or option of its own at run time.

set(TAVRIN_SERVICE_ORIGIN "https://workspace.tavrin.test" CACHE STRING
    "Origin of the hosted workspace (scheme://host[:port], no path)")
set(TAVRIN_VERSION "1.4.0" CACHE STRING "Version of the shell (semantic version)")
# Windows compares the first three fields of a version and keeps no place
# for a prerelease tag: builds of one version (1.5.0-rc.1 and 1.5.0, or a
# rebuild) differ in the fourth field of the program's file version, which
# is this number; give each build of a version a higher one.
set(TAVRIN_BUILD_NUMBER "0" CACHE STRING
    "Build number: the fourth field of the Windows program's file version (0 to 65535)")
set(TAVRIN_UPDATER_PUBKEY "" CACHE STRING
    "Base64 text of the minisign public key file that signs updates (empty: a demo key made in the build tree)")
set(TAVRIN_COMPANY_NAME "Tavrin Co." CACHE STRING "Company name in the executable's version record")
set(TAVRIN_LEGAL_COPYRIGHT "Copyright (C) 2026 Tavrin Co." CACHE STRING "Legal notice in the executable's version record")

set(TAVRIN_ORIGIN_PATTERN "^https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
set(TAVRIN_VERSION_PATTERN
    "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
if(NOT TAVRIN_SERVICE_ORIGIN MATCHES "${TAVRIN_ORIGIN_PATTERN}")
  message(FATAL_ERROR "TAVRIN_SERVICE_ORIGIN must be an origin such as https://workspace.example.com "
                      "(scheme, host and optional port, nothing after them); got '${TAVRIN_SERVICE_ORIGIN}'")
endif()
if(NOT TAVRIN_VERSION MATCHES "${TAVRIN_VERSION_PATTERN}")
  message(FATAL_ERROR "TAVRIN_VERSION must be a semantic version such as 1.4.0; got '${TAVRIN_VERSION}'")
endif()
if(NOT TAVRIN_BUILD_NUMBER MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)$" OR TAVRIN_BUILD_NUMBER GREATER 65535)
  message(FATAL_ERROR "TAVRIN_BUILD_NUMBER must be a number from 0 to 65535; got '${TAVRIN_BUILD_NUMBER}'")
endif()
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${TAVRIN_VERSION}")
set(TAVRIN_VERSION_MAJOR ${CMAKE_MATCH_1})
set(TAVRIN_VERSION_MINOR ${CMAKE_MATCH_2})
set(TAVRIN_VERSION_PATCH ${CMAKE_MATCH_3})

set(TAVRIN_DEMO_KEY_DIR "${CMAKE_BINARY_DIR}/demo-keys")
if(TAVRIN_UPDATER_PUBKEY STREQUAL "")
  # No key given: make a demo key pair once per build tree. Only the public
  # half goes into the program; the secret half stays in the build tree and
  # signs the demo workspace's releases.
  if(NOT EXISTS "${TAVRIN_DEMO_KEY_DIR}/minisign.pub")
    find_program(MINISIGN minisign)
    if(NOT MINISIGN)
      message(FATAL_ERROR "minisign is needed to make the demo update key; run tools/setup.sh")
    endif()
    file(MAKE_DIRECTORY "${TAVRIN_DEMO_KEY_DIR}")
    execute_process(COMMAND "${MINISIGN}" -G -W -p "${TAVRIN_DEMO_KEY_DIR}/minisign.pub"
                            -s "${TAVRIN_DEMO_KEY_DIR}/minisign.key"
                    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "minisign could not make the demo key: ${_err}")
    endif()
  endif()
  file(READ "${TAVRIN_DEMO_KEY_DIR}/minisign.pub" _pub HEX)
  # base64 of the file's bytes, computed by CMake itself.
  execute_process(COMMAND base64 -w0 "${TAVRIN_DEMO_KEY_DIR}/minisign.pub"
                  OUTPUT_VARIABLE _pubkey_b64 RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not encode the demo public key")
  endif()
  set(TAVRIN_EFFECTIVE_PUBKEY "${_pubkey_b64}")
else()
  set(TAVRIN_EFFECTIVE_PUBKEY "${TAVRIN_UPDATER_PUBKEY}")
endif()

# The key is the base64 form of a minisign public key file: an untrusted
# comment line and a key line, each ended by a line feed. Its length varies:
# minisign writes the key id in the comment without leading zeros.
string(LENGTH "${TAVRIN_EFFECTIVE_PUBKEY}" _len)
math(EXPR _len_rest "${_len} % 4")
if(NOT _len_rest EQUAL 0 OR NOT TAVRIN_EFFECTIVE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=?=?$")
  message(FATAL_ERROR "TAVRIN_UPDATER_PUBKEY must be the base64 text of a minisign public key file")
endif()
execute_process(COMMAND sh -c "printf '%s' \"$0\" | base64 -d" "${TAVRIN_EFFECTIVE_PUBKEY}"
                OUTPUT_VARIABLE _decoded RESULT_VARIABLE _rc ERROR_QUIET)
if(NOT _rc EQUAL 0 OR NOT _decoded MATCHES "^untrusted comment: [^\n]*\nRW[A-Za-z0-9+/]+=*\n$")
  message(FATAL_ERROR "TAVRIN_UPDATER_PUBKEY does not decode to a minisign public key file "
                      "(an 'untrusted comment:' line and an Ed25519 key line)")
endif()

set(TAVRIN_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/config/deployment_settings.h.in"
               "${TAVRIN_GENERATED_DIR}/config/deployment_settings.h" @ONLY)
add_library(tavrin_deployment INTERFACE)

# tavrin_shell_variant(<target> <folder> [VERSION <v>] [SERVICE_ORIGIN <o>])
# The shell as a build with this tree's deployment settings, but for the
# version or service origin given, would make it: <folder>/src/tavrin-desktop
# below the build folder. Only the unit that reads the settings is compiled
# again (against its own settings header in <folder>/generated); the rest is
# this tree's libraries, so the tests get such a shell without a second
# configure and a second compile of everything. A Windows program carries
# its version in its resources too: those are made again for the variant,
# and the SDK's loader is copied beside it.
function(tavrin_shell_variant target folder)
  cmake_parse_arguments(V "" "VERSION;SERVICE_ORIGIN" "" ${ARGN})
  set(TAVRIN_VERSION "${TAVRIN_VERSION}")
  set(TAVRIN_SERVICE_ORIGIN "${TAVRIN_SERVICE_ORIGIN}")
  if(DEFINED V_VERSION)
    set(TAVRIN_VERSION "${V_VERSION}")
  endif()
  if(DEFINED V_SERVICE_ORIGIN)
    set(TAVRIN_SERVICE_ORIGIN "${V_SERVICE_ORIGIN}")
  endif()
  if(NOT TAVRIN_VERSION MATCHES "${TAVRIN_VERSION_PATTERN}"
     OR NOT TAVRIN_SERVICE_ORIGIN MATCHES "${TAVRIN_ORIGIN_PATTERN}")
    message(FATAL_ERROR "tavrin_shell_variant(${target}): not a semantic version and an origin: "
                        "'${TAVRIN_VERSION}', '${TAVRIN_SERVICE_ORIGIN}'")
  endif()
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${TAVRIN_VERSION}")
  set(TAVRIN_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(TAVRIN_VERSION_MINOR ${CMAKE_MATCH_2})
  set(TAVRIN_VERSION_PATCH ${CMAKE_MATCH_3})
  set(generated "${CMAKE_BINARY_DIR}/${folder}/generated")
  configure_file("${CMAKE_SOURCE_DIR}/config/deployment_settings.h.in"
                 "${generated}/config/deployment_settings.h" @ONLY)
  # The settings unit as an object library of its own, with tavrin_config's
  # compile settings: its objects take the place of the tree's in the program.
  add_library(${target}_settings OBJECT "${CMAKE_SOURCE_DIR}/config/context_builder.cc")
  target_include_directories(${target}_settings BEFORE PRIVATE "${generated}")
  target_include_directories(${target}_settings PRIVATE
                             $<TARGET_PROPERTY:tavrin_config,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target}_settings PRIVATE
                             $<TARGET_PROPERTY:tavrin_config,COMPILE_DEFINITIONS>)
  target_link_libraries(${target}_settings PRIVATE tavrin_config tavrin_flags)
  add_executable(${target} "${CMAKE_SOURCE_DIR}/src/main.cc")
  if(WIN32)
    set(backend tavrin_win32_backend)
  else()
    set(backend tavrin_gtk)
  endif()
  target_link_libraries(${target} PRIVATE ${target}_settings tavrin_shell tavrin_first_check_delay
                                          ${backend} tavrin_flags)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME tavrin-desktop
                        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${folder}/src")
  if(WIN32)
    # The resources read TAVRIN_VERSION and its fields, set above for the
    # variant.
    tavrin_windows_executable(${target})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${TAVRIN_WEBVIEW2_LOADER_DLL}"
              "$<TARGET_FILE_DIR:${target}>/WebView2Loader.dll"
      VERBATIM)
  endif()
endfunction()
