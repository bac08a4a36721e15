#include "framework/core/app.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "framework/core/admission.h"
#include "framework/core/backend.h"
#include "framework/core/bridge.h"
#include "framework/core/local_origin.h"
#include "framework/core/module_hooks.h"
#include "framework/core/uri_schemes.h"
#include "framework/core/process.h"
#include "framework/core/tavrin_app_embedded.h"

namespace tavrin::app {

struct AppState : BackendDelegate {
  Context context;
  ModuleStore modules;
  AppSetupHook setup;
  std::vector<std::string> args;
  std::vector<std::string> uri_schemes;
  std::optional<ChannelKey> channel_key;
  std::optional<Bridge> bridge;
  std::unique_ptr<Backend> backend;
  // For the handles given to commands; the state owns no handle to itself.
  std::weak_ptr<AppState> self;

  std::atomic<bool> restart_requested{false};
  bool exit_told = false;  // event-loop thread only
  std::once_flag cleanup_once;

  std::mutex state_mutex;
  std::map<std::type_index, std::any> managed;

  void on_window_closed(const std::string&) override {
    // Closing the window ends the application: there is only one.
    quit_on_request(0);
  }

  // Event-loop thread only. Tells the event hooks that the exit has been
  // asked for, then ends the loop; asked twice, tells them once.
  void quit_on_request(int code) {
    if (!exit_told) {
      exit_told = true;
      if (auto owner = self.lock()) {
        AppHandle handle(std::move(owner));
        for (const auto& m : modules.modules()) m.on_event(handle, RunEvent::kExitRequested);
      }
    }
    backend->quit(code);
  }

  void on_page_call(PageCall call, CallReply reply) override {
    auto owner = self.lock();
    if (!owner || !bridge) {
      reply(std::unexpected("Command " + call.command + " not found"));
      return;
    }
    AppHandle handle(std::move(owner));
    bridge->dispatch(std::move(call), std::move(reply), &handle);
  }

  std::optional<std::string> early_refusal(std::string_view command,
                                           const Caller& caller) override {
    if (!bridge) return std::nullopt;
    return bridge->refusal(command, caller);
  }

  bool allow_navigation(const std::string& label, std::string_view url) override {
    return navigation_allowed(modules, label, url);
  }

  void on_page_load(const std::string& label, std::string_view url,
                    PageLoadEvent event) override {
    notify_page_load(modules, label, url, event);
  }

  void on_webview_created(const std::string& label) override {
    notify_webview_ready(modules, label);
  }

  std::expected<UriSchemeResponse, std::string> serve_uri_scheme(std::string_view scheme,
                                                                 std::string_view url) override {
    return app::serve_uri_scheme(modules, scheme, url);
  }

  void cleanup() {
    std::call_once(cleanup_once, [this] {
      backend->close_all_windows();
      for (const auto& m : modules.modules()) {
        if (m.on_drop) m.on_drop();
      }
    });
  }
};

AppHandle::AppHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

const Context& AppHandle::context() const { return state_->context; }
const ModuleStore& AppHandle::modules() const { return state_->modules; }
const std::vector<std::string>& AppHandle::args() const { return state_->args; }

void AppHandle::run_on_loop(std::function<void()> task) const {
  state_->backend->post(std::move(task));
}

bool AppHandle::on_loop_thread() const { return state_->backend->on_loop_thread(); }

void AppHandle::request_exit(int code) const {
  state_->backend->post([s = state_, code] { s->quit_on_request(code); });
}

void AppHandle::request_restart() const {
  state_->backend->post([s = state_] {
    s->restart_requested = true;
    s->quit_on_request(0);
  });
}

void AppHandle::cleanup_before_exit() const {
  if (on_loop_thread()) {
    state_->cleanup();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  state_->backend->post([&, s = state_] {
    s->cleanup();
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

void AppHandle::put_state(std::type_index type, std::any value) const {
  std::lock_guard lock(state_->state_mutex);
  state_->managed[type] = std::move(value);
}

std::any AppHandle::get_state(std::type_index type) const {
  std::lock_guard lock(state_->state_mutex);
  auto it = state_->managed.find(type);
  return it == state_->managed.end() ? std::any{} : it->second;
}

std::expected<std::string, Error> resolve_start_page(const AppConfig& config,
                                                     const StartPage& page) {
  if (const auto* absolute = std::get_if<url::Url>(&page)) return absolute->href();
  const auto& path = std::get<AppPath>(page).path;
  url::Url base;
  if (config.frontend_base_url) {
    base = *config.frontend_base_url;
  } else {
    auto local = url::parse(kLocalOrigin);
    if (!local) return std::unexpected(Error{local.error().reason});
    base = *local;
  }
  if (path == "index.html") return base.href();
  auto joined = url::parse(path, &base);
  if (!joined) {
    return std::unexpected(Error{"invalid start page '" + path + "': " + joined.error().reason});
  }
  return joined->href();
}

App::App(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

AppHandle App::handle() const { return AppHandle(state_); }

namespace {

std::expected<std::vector<WindowSpec>, Error> window_specs(const AppState& s) {
  std::vector<WindowSpec> specs;
  std::vector<std::string> scripts{std::string(embedded::kBridgeScript)};
  if (s.context.config.with_global_page_api) {
    for (const auto& script : s.context.page_api_scripts) scripts.push_back(script.source);
  }
  for (const auto& m : s.modules.modules()) {
    if (m.init_script) scripts.push_back(*m.init_script);
  }
  for (const auto& window : s.context.config.windows) {
    if (!window.create) continue;
    auto start = resolve_start_page(s.context.config, window.url);
    if (!start) return std::unexpected(start.error());
    specs.push_back(WindowSpec{.config = window,
                               .start_url = *start,
                               .icon = s.context.default_window_icon,
                               .scripts = scripts,
                               .app_identifier = s.context.config.identifier,
                               .channel_key = s.channel_key->text(),
                               .uri_schemes = s.uri_schemes,
                               .product_name = s.context.config.product_name.value_or(
                                   s.context.config.identifier)});
  }
  return specs;
}

}  // namespace

Error App::run() && {
  auto state = state_;
  AppHandle handle(state);
  auto on_ready = [&]() -> std::expected<void, Error> {
    auto specs = window_specs(*state);
    if (!specs) return std::unexpected(specs.error());
    for (const auto& spec : *specs) {
      if (auto made = state->backend->create_window(spec); !made) return made;
      notify_window_ready(state->modules, spec.config.label);
    }
    if (auto setup = state->setup(handle); !setup) return setup;
    for (const auto& m : state->modules.modules()) m.on_event(handle, RunEvent::kReady);
    return {};
  };
  auto code = state->backend->run(on_ready);
  if (!code) return Error{"Failed to setup app: " + code.error().message};

  for (const auto& m : state->modules.modules()) m.on_event(handle, RunEvent::kExit);
  state->cleanup();
  if (state->restart_requested) {
    start_same_executable(state->args);
    end_process(0);
  }
  end_process(*code);
}

AppBuilder AppBuilder::create_default(std::vector<std::string> args) {
  AppBuilder builder;
  builder.args_ = std::move(args);
  builder.channel_key_ = ChannelKey::draw();
  return builder;
}

AppBuilder& AppBuilder::register_module(ModuleRecord module) {
  modules_.add(std::move(module));
  return *this;
}

AppBuilder& AppBuilder::set_setup_hook(AppSetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::expected<App, Error> AppBuilder::build(Context context) && {
  if (!channel_key_) {
    return std::unexpected(
        Error{"the command channel key could not be drawn: " + channel_key_.error().message});
  }
  auto schemes = module_uri_schemes(modules_);
  if (!schemes) return std::unexpected(schemes.error());
  auto state = std::make_shared<AppState>();
  state->self = state;
  state->uri_schemes = std::move(*schemes);
  state->context = std::move(context);
  state->modules = std::move(modules_);
  state->setup = std::move(setup_);
  state->args = std::move(args_);
  state->channel_key = std::move(*channel_key_);
  state->bridge.emplace(state->modules, admission_check(state->context));
  state->backend = make_backend(*state);

  AppHandle handle(state);
  for (const auto& m : state->modules.modules()) {
    if (!m.setup) continue;
    auto it = state->context.config.plugins.find(m.name);
    std::optional<nlohmann::json> settings;
    if (it != state->context.config.plugins.end()) settings = it->second;
    if (auto ok = m.setup(handle, settings); !ok) {
      return std::unexpected(
          Error{"failed to initialise module `" + m.name + "`: " + ok.error().message});
    }
  }
  return App(std::move(state));
}

}  // namespace tavrin::app
