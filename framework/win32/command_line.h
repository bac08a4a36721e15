// Windows command lines: one string that the started program splits back
// into its arguments by the rules of CommandLineToArgvW.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::win32 {

// `argument` as one command-line argument: unchanged when it needs no
// quotes, else in double quotes with inner quotes escaped and backslashes
// doubled where they precede a quote.
std::wstring quote_argument(std::wstring_view argument);

// The quoted arguments joined by single spaces.
std::wstring join_command_line(const std::vector<std::wstring>& arguments);

// The process's own arguments as UTF-8, the program first.
std::vector<std::string> process_arguments();

}  // namespace tavrin::win32
