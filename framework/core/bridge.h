// The host side of the page command bridge: what happens to one call once
// the channel has vouched for its sender. In order: split the command
// string, ask the permission policy, find the module, hand the call to the
// module's command handler. Every call is answered exactly once, with the
// command's JSON result or with the text the page's promise rejects with.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/module.h"
#include "framework/core/module_store.h"
#include "standards/url/url.h"

namespace tavrin::app {

class AppHandle;

// A call as the channel delivers it: from the top-level document of a
// window, whose URL is the one the engine committed for that document.
struct PageCall {
  std::string window_label;
  std::string webview_label;
  url::Url page_url;
  std::string command;  // exactly as the page sent it
  CallArgs args;
  nlohmann::json headers = nlohmann::json::object();
};

using CallOutcome = std::expected<nlohmann::json, std::string>;
// Callable once, from any thread.
using CallReply = std::function<void(CallOutcome)>;

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  const url::Url& page_url;
};

// The permission policy as the bridge asks it: the scope entries that go
// with an admitted call, or nothing when the call is refused. Called on the
// event-loop thread.
using AdmissionCheck =
    std::function<std::optional<CommandScope>(std::string_view command, const Caller& caller)>;

// "plugin:<module>|<command>" split at the first bar after the prefix; none
// for a command string without the prefix (an application-level command).
struct CommandName {
  std::string_view module;
  std::string_view command;
};
std::optional<CommandName> split_command(std::string_view full);

class Bridge {
 public:
  // `modules` must outlive the bridge.
  Bridge(const ModuleStore& modules, AdmissionCheck admit);

  // Event-loop thread. `app` is handed to the command (may be null in tests).
  void dispatch(PageCall call, CallReply reply, const AppHandle* app) const;

  // The text a call of `command` from `caller` is refused with by the
  // policy, or none when it is admitted. Event-loop thread.
  std::optional<std::string> refusal(std::string_view command, const Caller& caller) const;

 private:
  const ModuleStore& modules_;
  AdmissionCheck admit_;
};

}  // namespace tavrin::app
