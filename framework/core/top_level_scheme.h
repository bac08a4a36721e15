// Which documents the window's top level may show, by URL scheme: the web
// (https, http), the engine's own about: documents, and the schemes the
// modules serve. Everything else is refused before it loads: a file dropped
// onto the window (file:), a data: or blob: document, another program's
// protocol. Frames are not judged by this rule. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavrin::app {

bool is_allowed_top_level_scheme(std::string_view uri, std::span<const std::string> module_schemes);

}  // namespace tavrin::app
