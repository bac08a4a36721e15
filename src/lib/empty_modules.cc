#include "src/lib/empty_modules.h"

namespace tavrin::shell {
namespace {

app::ModuleRecord name_only_module(const char* name) {
  app::ModuleRecord m;
  m.name = name;
  // Takes the handle and its settings, keeps neither, succeeds.
  m.setup = [](const app::AppHandle&, const std::optional<nlohmann::json>&)
      -> std::expected<void, app::Error> { return {}; };
  return m;
}

}  // namespace

app::ModuleRecord push_module() { return name_only_module("tavrin-push"); }
app::ModuleRecord lock_module() { return name_only_module("tavrin-lock"); }

}  // namespace tavrin::shell
