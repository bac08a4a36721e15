// Module commands declared once with typed parameters. A CommandTable turns
// the declarations into a module's command handler, so that every module
// reads its arguments the same way and fails with the same texts:
//
//   "command <command> missing required key <key>"
//   "command <command> expected a value for key <key> but the IPC call used a bytes payload"
//   "invalid args `<key>` for command `<command>`: <reason>"
//
// Parameters are read in declaration order by their lower-camel-case keys;
// unknown keys are ignored. A parameter of type std::optional<T> may be
// absent or null; any other parameter must be present and not null.
//
//   CommandTable table;
//   table.add("open_url", open_url, Param<std::string>{"url"},
//             Param<std::optional<std::string>>{"with"});
//   record.command_handler = std::move(table).handler();
//
// The body returns the result or the error text the page receives. It runs
// as a task on the shared runtime, unless it was added with add_on_loop():
// then it runs on the event-loop thread right after the policy admitted the
// call, so it must never block or wait (no dialog, no I/O, no lock held by
// a worker). Only commands that compute their answer at once belong there:
// they are answered without the two thread hops.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/core/app.h"
#include "framework/core/json_read.h"
#include "framework/core/module.h"

namespace tavrin::app {

template <class T>
struct Param {
  std::string_view key;  // as the page sends it, e.g. "channelId"
};

// What a running command knows about its call.
struct CommandCall {
  std::optional<AppHandle> app;  // none only in tests without an application
  std::string command;
  WindowRef window;
  CommandScope scope;
  nlohmann::json headers;
};

using CommandResult = std::expected<nlohmann::json, std::string>;

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The value of parameter `key` of `command`, read from the call's arguments.
template <class T>
std::expected<T, std::string> extract(std::string_view command, std::string_view key,
                                      const CallArgs& args) {
  const auto* json = std::get_if<nlohmann::json>(&args);
  if (!json) {
    return std::unexpected("command " + std::string(command) + " expected a value for key " +
                           std::string(key) + " but the IPC call used a bytes payload");
  }
  const nlohmann::json* value = find_member(*json, key);
  if (!value) {
    if constexpr (IsOptional<T>::value) {
      return T{};
    } else {
      return std::unexpected("command " + std::string(command) + " missing required key " +
                             std::string(key));
    }
  }
  auto read = JsonRead<T>::read(*value);
  if (!read) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" +
                           std::string(command) + "`: " + read.error());
  }
  return std::move(*read);
}

}  // namespace detail

// Where a command's body runs.
enum class CommandThread { kRuntime, kEventLoop };

class CommandTable {
 public:
  // Reads the parameters, then runs the body with them.
  using Runner = std::function<CommandResult(const CommandCall&, const CallArgs&)>;

  // `body` is callable as CommandResult(const CommandCall&, T...); it runs
  // on the shared runtime.
  template <class... T, class Body>
  CommandTable& add(std::string name, Body body, Param<T>... params) {
    return add_on(CommandThread::kRuntime, std::move(name), std::move(body), params...);
  }

  // The same for a body that never blocks: it runs on the event-loop thread.
  template <class... T, class Body>
  CommandTable& add_on_loop(std::string name, Body body, Param<T>... params) {
    return add_on(CommandThread::kEventLoop, std::move(name), std::move(body), params...);
  }

  bool contains(std::string_view name) const { return commands_.contains(name); }

  // Where the named command runs; none when there is no such command.
  std::optional<CommandThread> thread_of(std::string_view name) const;

  // Runs the named command in the calling thread (tests use this; the page
  // reaches commands through handler()). Null when there is no such command.
  std::optional<CommandResult> run(std::string_view name, const CommandCall& call,
                                   const CallArgs& args) const;

  // The module's command handler: answers false for names it does not know;
  // otherwise reads the arguments and runs the body, on the event-loop
  // thread for add_on_loop() commands and as a task on the shared runtime
  // for the others, and responds with its result.
  CommandHandler handler() &&;

 private:
  struct Entry {
    CommandThread thread;
    Runner run;
  };

  template <class... T, class Body>
  CommandTable& add_on(CommandThread thread, std::string name, Body body, Param<T>... params) {
    Runner run = [command = name, body = std::move(body), keys = std::tuple(params.key...)](
                     const CommandCall& call, const CallArgs& args) -> CommandResult {
      std::tuple<std::optional<T>...> values;
      std::string error;
      bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Left to right, stopping at the first parameter that does not fit.
        return ([&] {
          auto v = detail::extract<std::tuple_element_t<I, std::tuple<T...>>>(
              command, std::get<I>(keys), args);
          if (!v) {
            error = std::move(v).error();
            return false;
          }
          std::get<I>(values).emplace(std::move(*v));
          return true;
        }() && ...);
      }(std::index_sequence_for<T...>{});
      if (!ok) return std::unexpected(std::move(error));
      return std::apply([&](auto&... v) { return body(call, std::move(*v)...); }, values);
    };
    commands_[std::move(name)] = Entry{thread, std::move(run)};
    return *this;
  }

  std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace tavrin::app
