#include "framework/win32/top_document_script.h"

#include <string_view>

#include "framework/win32/tavrin_win32_backend_embedded.h"

namespace tavrin::win32 {
namespace {

// The template's line that the scripts take the place of.
constexpr std::string_view kMarker = "@PAGE_SCRIPTS@\n";

void add_function(std::string& list, std::string_view script) {
  // The closing brace on a line of its own: a script may end in a comment.
  list += "function () {\n";
  list += script;
  list += "\n},\n";
}

}  // namespace

std::expected<std::string, app::Error> top_document_script(
    const std::string& channel_script, const std::vector<std::string>& page_scripts) {
  std::string text(embedded::kTopDocumentScript);
  const auto at = text.find(kMarker);
  if (at == std::string::npos) {
    return std::unexpected(app::Error{"the page scripts' template has no place for them"});
  }
  std::string list;
  add_function(list, channel_script);
  for (const auto& script : page_scripts) add_function(list, script);
  text.replace(at, kMarker.size(), list);
  return text;
}

}  // namespace tavrin::win32
