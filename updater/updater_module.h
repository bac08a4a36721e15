// The `updater` host extension module: reads and checks its settings at
// start-up and keeps them with the application, from which the update
// check obtains a fresh updater for every cycle.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "framework/core/app.h"
#include "framework/core/module.h"
#include "updater/release/decision.h"
#include "updater/transport/http_client.h"
#include "updater/settings.h"
#include "updater/updater.h"

namespace tavrin::updater {

// Kept with the application (AppHandle::state<ModuleState>()); read-only
// after set-up, so any thread may read it.
struct ModuleState {
  Settings settings;
  std::vector<Header> headers;  // extra request headers; none in this shell
  // Set when `allowDowngrades` is: any difference counts as an update.
  std::optional<VersionComparator> version_comparator;
};

// The module record. Its set-up hook fails on settings that do not fit,
// and on an endpoint that is not https unless
// `dangerousInsecureTransportProtocol` is set ("The configured updater
// endpoint must use a secure protocol like `https`."). Its command handler
// knows the page commands check, download, install and
// download_and_install and refuses them: pages never drive updates.
app::ModuleRecord updater_module();

// A new updater from the module's state, the package information, the
// process arguments and the application's exit clean-up. Any thread.
std::expected<Updater, Error> updater_from(const app::AppHandle& app);

}  // namespace tavrin::updater
