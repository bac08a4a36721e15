// Whether open_url may open an address, decided against the scope entries
// the permission policy attached to the call.
//
// An entry is a JSON object {"url": <glob>, "app": <setting>}. The glob is
// matched against the whole url exactly as the page sent it (see
// standards/glob/glob.h: case-sensitive, "*" crosses "/"). The optional app setting
// says which values of "with" the entry covers:
//   absent        only calls without "with"
//   true          any program (calls with "with")
//   false         none
//   "<program>"   exactly that program name
// Denied entries are consulted first; then some allowed entry must match.
// Pure; callable from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/module.h"

namespace tavrin::page_services::opener {

// Nothing when the call may go ahead, otherwise the text the page is told:
// "Not allowed to open url <url>" with " with <program>" when "with" was
// given. An entry that is not of the form above (or whose glob does not
// compile) matches nothing when allowed and everything when denied.
std::expected<void, std::string> check_url_scope(const app::CommandScope& scope,
                                                 std::string_view url,
                                                 const std::optional<std::string>& with);

// The refusal text above.
std::string refusal_text(std::string_view url, const std::optional<std::string>& with);

}  // namespace tavrin::page_services::opener
