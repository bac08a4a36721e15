// The "opener" host extension module: the page init script that sends
// links meant for a new window to open_url, and the commands open_url,
// open_path and reveal_item_in_dir. Only open_url can succeed: it opens
// what its scope allows (see url_scope.h) with the system's programs. The
// other two exist so that the command surface is whole; the permission
// policy refuses them before they could run.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/error.h"
#include "framework/core/module.h"

namespace tavrin::page_services::opener {

// Opens `url` with its default handler, or with `program` when given. Runs
// on a worker of the shared runtime.
using Launcher = std::function<std::expected<void, app::Error>(
    const std::string& url, const std::optional<std::string>& program)>;

// The module with this platform's launcher (system_open.h).
app::ModuleRecord opener_module();

// The module with the given launcher.
app::ModuleRecord opener_module(Launcher launch);

// The link interception script.
std::string_view init_script();

}  // namespace tavrin::page_services::opener
