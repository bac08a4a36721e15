/*
 * Escapes literal text by putting a backslash before each byte found in a given set of special
 * characters, and spells out part modifiers as pattern syntax.
 */
#include "urlpattern/pattern_escaping.h"

namespace tavrin::urlpattern {
namespace {

// Working by bytes is enough: the specials are ASCII, so multi-byte UTF-8 sequences pass through
// whole.
std::string escape_with(std::string_view input, std::string_view specials) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    if (specials.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

}  // namespace

std::string escape_regexp_string(std::string_view input) {
  return escape_with(input, ".+*?^${}()[]|/\\");
}

std::string escape_pattern_string(std::string_view input) {
  return escape_with(input, "+*?:{}()\\");
}

std::string_view modifier_to_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::kZeroOrMore: return "*";
    case PartModifier::kOptional: return "?";
    case PartModifier::kOneOrMore: return "+";
    case PartModifier::kNone: break;
  }
  return "";
}

}  // namespace tavrin::urlpattern
