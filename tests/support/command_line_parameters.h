// The parameter string of a Windows command line: what follows the program
// name (quoted, or up to the first space) and the one space that separates
// them, kept exactly as the starting program wrote it. For the test
// programs that record how they were started. Header only; no state.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::test_support {

inline std::wstring command_line_parameters(std::wstring_view line) {
  std::size_t end = 0;
  if (!line.empty() && line[0] == L'"') {
    end = line.find(L'"', 1);
    end = end == std::wstring_view::npos ? line.size() : end + 1;
  } else {
    end = line.find(L' ');
    if (end == std::wstring_view::npos) end = line.size();
  }
  if (end < line.size() && line[end] == L' ') ++end;
  return std::wstring(line.substr(end));
}

}  // namespace tavrin::test_support
