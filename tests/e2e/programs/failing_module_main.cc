// The shell with one more module whose setup fails: start-up must end with
// status 101 after "error while running Tavrin: ..." and show no window.
#include "src/start_sequence.h"

int main(int argc, char** argv) {
  return tavrin::shell::process_entry(
      std::vector<std::string>(argv, argv + argc), [](tavrin::app::AppBuilder& builder) {
        tavrin::app::ModuleRecord failing;
        failing.name = "failing-test-module";
        failing.setup = [](const tavrin::app::AppHandle&, const std::optional<nlohmann::json>&)
            -> std::expected<void, tavrin::app::Error> {
          return std::unexpected(tavrin::app::Error{"this test module always fails"});
        };
        builder.register_module(std::move(failing));
      });
}
