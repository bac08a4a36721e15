// The application: built from the default builder, the registered modules,
// the application setup hook and the application context; then run on the
// main thread, where it stays until the process ends.
#pragma once

#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/core/channel_key.h"
#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/core/module.h"
#include "framework/core/module_store.h"

namespace tavrin::app {

struct AppState;

// A cloneable, reference-counted handle to the running application. Every
// member may be called from any thread unless it says otherwise.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppState> state);

  const Context& context() const;
  const ModuleStore& modules() const;
  // The process's command-line arguments, the program path first.
  const std::vector<std::string>& args() const;

  // Runs `task` on the event-loop thread.
  void run_on_loop(std::function<void()> task) const;
  bool on_loop_thread() const;

  // Ends the event loop with `code` (forwarded to the loop).
  void request_exit(int code) const;
  // Ends the event loop, runs the exit clean-up, starts the same executable
  // with the same arguments and ends with status 0.
  void request_restart() const;
  // The clean-up the application runs when it exits: windows closed, module
  // drop hooks run. Runs once; later calls do nothing. Blocks until done
  // when called off the event-loop thread.
  void cleanup_before_exit() const;

  // Typed state that modules keep with the application.
  template <class T>
  void manage(std::shared_ptr<T> value) const {
    put_state(typeid(T), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    auto any = get_state(typeid(T));
    auto* p = std::any_cast<std::shared_ptr<T>>(&any);
    return p ? *p : nullptr;
  }

 private:
  void put_state(std::type_index type, std::any value) const;
  std::any get_state(std::type_index type) const;

  std::shared_ptr<AppState> state_;
};

// Run once on the event-loop thread after the configured windows exist.
using AppSetupHook = std::function<std::expected<void, Error>(const AppHandle&)>;

class App {
 public:
  explicit App(std::shared_ptr<AppState> state);

  AppHandle handle() const;

  // Enters the event loop on the main thread. On the normal path the process
  // ends inside (with the loop's exit code, or 0 after a restart) and this
  // never returns; it returns only the error of a fatal failure after the
  // loop became ready ("Failed to setup app: ...").
  Error run() &&;

 private:
  std::shared_ptr<AppState> state_;
};

class AppBuilder {
 public:
  // The default builder: no modules, a setup hook that only succeeds, and
  // the command channel's key for this launch, drawn here.
  static AppBuilder create_default(std::vector<std::string> args);

  AppBuilder& register_module(ModuleRecord module);
  AppBuilder& set_setup_hook(AppSetupHook hook);

  // Creates the event loop and the application's state, then initialises
  // the modules in store order; the first failing module stops the build.
  // Fails too when no channel key could be drawn.
  std::expected<App, Error> build(Context context) &&;

 private:
  AppBuilder() = default;
  std::vector<std::string> args_;
  std::expected<ChannelKey, Error> channel_key_ = std::unexpected(Error{"no key drawn"});
  ModuleStore modules_;
  AppSetupHook setup_ = [](const AppHandle&) -> std::expected<void, Error> {
    return {};
  };
};

// The URL a window starts at: an app path resolved against the frontend
// base URL ("index.html" meaning the base URL itself), or an absolute URL.
std::expected<std::string, Error> resolve_start_page(const AppConfig& config,
                                                     const StartPage& page);

}  // namespace tavrin::app
