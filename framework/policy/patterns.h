// Compiling the patterns of admission entries, once, when the permission
// data is built.
#pragma once

#include <expected>
#include <string_view>

#include "framework/policy/acl.h"
#include "framework/policy/error.h"

namespace tavrin::acl {

// A window or webview label pattern (glob). `kind` names it in the error:
// "window", "webview".
std::expected<LabelPattern, Error> compile_label_pattern(std::string_view text,
                                                         std::string_view kind);

// A remote page pattern: the URL pattern of the constructor string `text`,
// with unset or empty search and hash, and an unset, empty or "/" pathname,
// widened to "*", so "https://host" covers every page of that origin.
std::expected<RemoteContext, Error> compile_remote_pattern(std::string_view text);

}  // namespace tavrin::acl
