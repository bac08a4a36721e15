// What open_url hands the system once the scope has admitted the url as
// sent: the url as the URL parser reads it, never the page's raw text. The
// raw text alone could pass the scope's glob and yet mean something else
// to the launcher ("connect/../../account", "%2e%2e", quotes and spaces
// that split a command line). The parsed form must pass the same scope
// again; what is launched is its serialised href, in which quotes, spaces
// and the like are percent-encoded and dot segments are gone.
// Pure; callable from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/module.h"

namespace tavrin::page_services::opener {

// The href to launch, or the text the page is told:
//   "Not allowed to open url <url>: it is not an absolute URL"
//   "Not allowed to open url <url>: it carries a user name or password"
//   "Not allowed to open url <url>: it reads as <href>, which is outside the allowed scope"
// (with " with <program>" after the url when "with" was given).
std::expected<std::string, std::string> launch_target(const app::CommandScope& scope,
                                                      std::string_view url,
                                                      const std::optional<std::string>& with);

}  // namespace tavrin::page_services::opener
