# tavrin_webview2_interface_ids(<WebView2.h> <output header>): writes a
# header that declares, with MinGW's __CRT_UUID_DECL, the id of every
# interface WebView2.h declares with MIDL_INTERFACE("..."), so that
# __uuidof() and IID_PPV_ARGS work for them. Include it after WebView2.h.
# Rewritten only when its text changes, so builds do not redo work.
function(tavrin_webview2_interface_ids header output)
  file(READ "${header}" text)
  string(REGEX MATCHALL
         "MIDL_INTERFACE\\(\"[0-9a-fA-F-]+\"\\)[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*"
         declarations "${text}")
  list(LENGTH declarations count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${header} declares no interfaces with MIDL_INTERFACE")
  endif()
  set(out "// Generated from WebView2.h by cmake/webview2_ids.cmake.\n#pragma once\n\n")
  foreach(declaration IN LISTS declarations)
    if(NOT declaration MATCHES
       "^MIDL_INTERFACE\\(\"([0-9a-fA-F]+-[0-9a-fA-F]+-[0-9a-fA-F]+-[0-9a-fA-F]+-[0-9a-fA-F]+)\"\\)[ \t\r\n]+([A-Za-z0-9_]+)$")
      message(FATAL_ERROR "cannot read the interface id in: ${declaration}")
    endif()
    set(uuid "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    string(LENGTH "${uuid}" length)
    if(NOT length EQUAL 36)
      message(FATAL_ERROR "malformed interface id for ${name}: ${uuid}")
    endif()
    # 8-4-4-4-12 hex digits: Data1, Data2, Data3, then the eight bytes of Data4.
    string(SUBSTRING "${uuid}" 0 8 data1)
    string(SUBSTRING "${uuid}" 9 4 data2)
    string(SUBSTRING "${uuid}" 14 4 data3)
    set(line "__CRT_UUID_DECL(${name}, 0x${data1}, 0x${data2}, 0x${data3}")
    foreach(offset 19 21 24 26 28 30 32 34)
      string(SUBSTRING "${uuid}" ${offset} 2 byte)
      string(APPEND line ", 0x${byte}")
    endforeach()
    string(APPEND out "${line})\n")
  endforeach()
  if(EXISTS "${output}")
    file(READ "${output}" old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL out)
    file(WRITE "${output}" "${out}")
  endif()
endfunction()
