// Compiles the first part of the input as a pattern and matches it against
// the rest. The first byte gives the pattern's length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "standards/glob/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = data[0] < rest.size() ? data[0] : rest.size();
  auto glob = tavrin::glob::Glob::compile(rest.substr(0, split));
  if (!glob) {
    (void)glob.error().message();
    return 0;
  }
  const std::string_view subject = rest.substr(split);
  (void)glob->matches(subject);
  // A pattern without special bytes matches exactly itself.
  if (subject.find_first_of("*?[\\") == std::string_view::npos && glob->pattern() == subject &&
      !glob->matches(subject)) {
    __builtin_trap();
  }
  return 0;
}
