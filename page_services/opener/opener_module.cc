#include "page_services/opener/opener_module.h"

#include <utility>
#include <vector>

#include "framework/core/command.h"
#include "page_services/opener/launch_target.h"
#include "page_services/opener/url_scope.h"
#include "page_services/opener/tavrin_opener_core_embedded.h"

namespace tavrin::page_services::opener {
namespace {

// Asks for the page's own in-app browser; this program has none, so such a
// call opens like one without a program once its scope allowed it.
constexpr std::string_view kInAppBrowser = "inAppBrowser";

app::CommandTable commands(Launcher launch) {
  app::CommandTable table;
  table.add(
      "open_url",
      [launch = std::move(launch)](const app::CommandCall& call, std::string url,
                                   std::optional<std::string> with) -> app::CommandResult {
        if (auto allowed = check_url_scope(call.scope, url, with); !allowed) {
          return std::unexpected(std::move(allowed).error());
        }
        auto target = launch_target(call.scope, url, with);
        if (!target) return std::unexpected(std::move(target).error());
        if (with == kInAppBrowser) with.reset();
        if (auto opened = launch(*target, with); !opened) {
          return std::unexpected(std::move(opened).error().message);
        }
        return nlohmann::json(nullptr);
      },
      app::Param<std::string>{"url"}, app::Param<std::optional<std::string>>{"with"});
  table.add(
      "open_path",
      [](const app::CommandCall&, std::string, std::optional<std::string>) -> app::CommandResult {
        return std::unexpected(std::string("opening files is not available in this program"));
      },
      app::Param<std::string>{"path"}, app::Param<std::optional<std::string>>{"with"});
  table.add(
      "reveal_item_in_dir",
      [](const app::CommandCall&, std::vector<std::string>) -> app::CommandResult {
        return std::unexpected(std::string("showing files is not available in this program"));
      },
      app::Param<std::vector<std::string>>{"paths"});
  return table;
}

}  // namespace

std::string_view init_script() { return embedded::kInitScript; }

app::ModuleRecord opener_module(Launcher launch) {
  app::ModuleRecord m;
  m.name = "opener";
  m.init_script = std::string(init_script());
  m.command_handler = commands(std::move(launch)).handler();
  return m;
}

}  // namespace tavrin::page_services::opener
