// The one script the browser adds for new documents
// (framework/scripts/top_document_webview2.js): WebView2 runs such scripts
// in child frames too, and this one runs the channel script and then the
// page scripts, each in its own function and in this order, only in the
// top-level document. Pure text; any thread.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/core/error.h"

namespace tavrin::win32 {

// Fails only when the embedded template has lost its marker line.
std::expected<std::string, app::Error> top_document_script(const std::string& channel_script,
                                const std::vector<std::string>& page_scripts);

}  // namespace tavrin::win32
