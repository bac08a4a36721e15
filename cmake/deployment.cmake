# Deployment settings, baked into the program at build time. The program
# reads no file, variable or option of its own at run time.

set(TAVRIN_SERVICE_ORIGIN "https://workspace.tavrin.test" CACHE STRING
    "Origin of the hosted workspace (scheme://host[:port], no path)")
set(TAVRIN_VERSION "1.4.0" CACHE STRING "Version of the shell (semantic version)")
set(TAVRIN_UPDATER_PUBKEY "" CACHE STRING
    "Base64 text of the minisign public key file that signs updates (empty: a demo key made in the build tree)")
set(TAVRIN_COMPANY_NAME "Tavrin Co." CACHE STRING "Company name in the executable's version record")
set(TAVRIN_LEGAL_COPYRIGHT "Copyright (C) 2026 Tavrin Co." CACHE STRING "Legal notice in the executable's version record")

if(NOT TAVRIN_SERVICE_ORIGIN MATCHES "^https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
  message(FATAL_ERROR "TAVRIN_SERVICE_ORIGIN must be an origin such as https://workspace.example.com "
                      "(scheme, host and optional port, nothing after them); got '${TAVRIN_SERVICE_ORIGIN}'")
endif()
if(NOT TAVRIN_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
  message(FATAL_ERROR "TAVRIN_VERSION must be a semantic version such as 1.4.0; got '${TAVRIN_VERSION}'")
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
