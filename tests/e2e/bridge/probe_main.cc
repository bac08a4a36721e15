// The shell with two additions for the bridge's hostile-case tests:
//  - every call that reaches the notification module and is taken by it
//    prints "executed <command> <arguments>" on standard output, so a test
//    can tell that a refused message ran nothing; a notify call titled
//    "slow" is answered from the shared runtime half a second later, the
//    slow command of the batch tests;
//  - the engine loads the probe's variant of the channel's web-process
//    module (channel_probe.cc) instead of the shell's, which can send raw
//    messages (no key, a wrong key, a forged document, a replay of a
//    recorded call) that no page script could send; the page asks it to
//    through "probe:send" events and gets the answers as "probe:result";
//    "probe:lines" answers with "probe:lines-result": how many lines the
//    message that carried a call titled "slow" had. The calls of the
//    messages of several lines are notify calls titled after the page's
//    request and the line.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config/embedded_config.h"
#include "framework/core/runtime.h"
#include "framework/gtk/web_process_folder.h"
#include "page_services/notification/notification_module.h"
#include "src/start_sequence.h"

namespace {

// Whether a notify call's options.title is "slow".
bool is_slow(const nlohmann::json* args) {
  if (!args || !args->is_object()) return false;
  auto options = args->find("options");
  if (options == args->end() || !options->is_object()) return false;
  auto title = options->find("title");
  return title != options->end() && title->is_string() && *title == "slow";
}

tavrin::app::ModuleRecord traced_notification_module() {
  auto module = tavrin::page_services::notification_module();
  module.command_handler = [inner = module.command_handler](tavrin::app::Invocation& call) {
    const auto* json = std::get_if<nlohmann::json>(&call.args);
    std::string line = "executed " + call.command + " " + (json ? json->dump() : "<bytes>");
    if (call.command == "notify" && is_slow(json)) {
      tavrin::app::Runtime::shared().post([respond = std::move(call.respond)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        respond(nullptr);
      });
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      return true;
    }
    bool taken = inner(call);
    if (taken) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    return taken;
  };
  return module;
}

// Puts the probe's module where the engine loads the channel's module
// from, before any web process starts.
std::expected<void, tavrin::app::Error> load_probe_module() {
  auto folder = tavrin::gtk::web_process_folder(std::string(tavrin::config::kIdentifier));
  if (!folder) return std::unexpected(folder.error());
  gchar* bytes = nullptr;
  gsize size = 0;
  gchar* target = g_build_filename(folder->c_str(), tavrin::gtk::kWebProcessModuleFile, nullptr);
  bool copied = g_file_get_contents(TAVRIN_PROBE_MODULE, &bytes, &size, nullptr) &&
                g_file_set_contents(target, bytes, static_cast<gssize>(size), nullptr);
  g_free(target);
  g_free(bytes);
  if (!copied)
    return std::unexpected(tavrin::app::Error{"the probe's module could not be put in place"});
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  return tavrin::shell::process_entry(
      std::vector<std::string>(argv, argv + argc), [](tavrin::app::AppBuilder& builder) {
        if (auto loaded = load_probe_module(); !loaded) {
          std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
          std::exit(1);
        }
        builder.register_module(traced_notification_module());
      });
}
