// A host extension module as registered with the application builder: its
// name, an optional page init script, a command handler and the hooks the
// framework calls. Every field that a module leaves unset keeps the default
// documented beside it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/error.h"
#include "standards/url/url.h"

namespace tavrin::app {

class AppHandle;

struct WindowRef {
  std::string label;
};

// A page call's arguments: a JSON value, or raw bytes when the page handed
// the bridge a byte array as the whole argument.
struct RawBytes {
  std::vector<std::uint8_t> data;
  bool operator==(const RawBytes&) const = default;
};
using CallArgs = std::variant<nlohmann::json, RawBytes>;

// The scope entries the permission policy attached to an admitted call:
// the command's own entries merged with its module's global ones.
struct CommandScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// One page command addressed to a module. A handler that takes it answers
// exactly once through `respond`, from any thread.
struct Invocation {
  std::string module;
  std::string command;
  CallArgs args;
  std::function<void(std::expected<nlohmann::json, std::string>)> respond;
  CommandScope scope{};
  // What the page sent as options.headers; no command of ours reads it.
  nlohmann::json headers = nlohmann::json::object();
  WindowRef window{};
  // The running application; valid while the handler runs (copy it to keep
  // it longer). Null only where no application exists, as in tests.
  const AppHandle* app = nullptr;
};

// Answers true when it took the invocation (and will respond), false when
// the module has no such command. Runs on the event-loop thread, so it
// must hand any real work to the shared runtime.
using CommandHandler = std::function<bool(Invocation&)>;

// Called once while the application is built, on the main thread, with the
// module's entry of the `plugins` configuration section (none when absent).
using SetupHook = std::function<std::expected<void, Error>(
    const AppHandle&, const std::optional<nlohmann::json>& settings)>;

enum class PageLoadEvent { kStarted, kFinished };

using NavigationHook = std::function<bool(const WindowRef&, const url::Url&)>;
using PageLoadHook =
    std::function<void(const WindowRef&, const url::Url&, PageLoadEvent)>;
using WindowReadyHook = std::function<void(const WindowRef&)>;
using WebviewReadyHook = std::function<void(const WindowRef&)>;

enum class RunEvent { kReady, kExitRequested, kExit };
using EventHook = std::function<void(const AppHandle&, RunEvent)>;
using DropHook = std::function<void()>;

// What a module's URI scheme answers for one URL.
struct UriSchemeResponse {
  std::string mime_type = "text/html";
  std::string body;
};

// Serves every URL of one custom scheme ("<scheme>:..."): the response, or
// a text the request fails with. Runs on the event-loop thread. Served on
// Linux only: on Windows a window is not created while a module has one.
// A document of such a scheme has an opaque origin, so the command channel
// takes none of its calls; and the permission policy's own-origin rules
// never count it as local.
struct UriSchemeHandler {
  std::string scheme;  // lower case, not one the browser engine serves itself
  std::function<std::expected<UriSchemeResponse, std::string>(const url::Url&)> handle;
};

struct ModuleRecord {
  std::string name;
  // Added to every page before the page's own scripts; none by default.
  std::optional<std::string> init_script;
  // Default: handles nothing.
  CommandHandler command_handler = [](Invocation&) { return false; };
  // Default: none.
  SetupHook setup;
  // Default: allows every navigation.
  NavigationHook on_navigation = [](const WindowRef&, const url::Url&) {
    return true;
  };
  // Defaults: do nothing.
  PageLoadHook on_page_load = [](const WindowRef&, const url::Url&,
                                 PageLoadEvent) {};
  WindowReadyHook on_window_ready = [](const WindowRef&) {};
  WebviewReadyHook on_webview_ready = [](const WindowRef&) {};
  EventHook on_event = [](const AppHandle&, RunEvent) {};
  // Default: none.
  DropHook on_drop;
  // Default: none. Checked when the application is built (uri_schemes.h).
  std::vector<UriSchemeHandler> uri_scheme_handlers;
};

}  // namespace tavrin::app
