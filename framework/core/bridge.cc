#include "framework/core/bridge.h"

#include <atomic>
#include <memory>

namespace tavrin::app {
namespace {

constexpr std::string_view kPrefix = "plugin:";

// Makes sure the page hears exactly once about a call: a second answer is
// ignored, and a call whose every copy of the answer function is dropped
// unanswered still settles.
class AnswerOnce {
 public:
  AnswerOnce(CallReply reply, std::string command)
      : state_(std::make_shared<State>(std::move(reply), std::move(command))) {}

  void operator()(CallOutcome outcome) const { state_->answer(std::move(outcome)); }

 private:
  struct State {
    State(CallReply r, std::string c) : reply(std::move(r)), command(std::move(c)) {}
    ~State() {
      if (!done.exchange(true)) reply(std::unexpected("Command " + command + " ended without an answer"));
    }
    void answer(CallOutcome outcome) {
      if (!done.exchange(true)) reply(std::move(outcome));
    }
    CallReply reply;
    std::string command;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;
};

std::string not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace

std::optional<CommandName> split_command(std::string_view full) {
  if (!full.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = full.substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return CommandName{rest, {}};
  return CommandName{rest.substr(0, bar), rest.substr(bar + 1)};
}

Bridge::Bridge(const ModuleStore& modules, AdmissionCheck admit)
    : modules_(modules), admit_(std::move(admit)) {}

std::optional<std::string> Bridge::refusal(std::string_view command, const Caller& caller) const {
  if (admit_(command, caller)) return std::nullopt;
  return not_allowed(command);
}

void Bridge::dispatch(PageCall call, CallReply reply, const AppHandle* app) const {
  AnswerOnce answer(std::move(reply), call.command);
  auto name = split_command(call.command);

  // The policy comes first: whatever it refuses is never looked up.
  auto scope = admit_(call.command,
                      Caller{call.window_label, call.webview_label, call.page_url});
  if (!scope) {
    answer(std::unexpected(not_allowed(call.command)));
    return;
  }
  // No application-level command exists.
  if (!name) {
    answer(std::unexpected("Command " + call.command + " not found"));
    return;
  }
  const ModuleRecord* module = modules_.find(name->module);
  if (!module) {
    answer(std::unexpected("plugin " + std::string(name->module) + " not found"));
    return;
  }
  Invocation invocation{std::string(name->module), std::string(name->command),
                        std::move(call.args),      answer,
                        std::move(*scope),         std::move(call.headers),
                        WindowRef{call.window_label}, app};
  if (!module->command_handler(invocation)) {
    answer(std::unexpected("Command " + invocation.command + " not found"));
  }
}

}  // namespace tavrin::app
