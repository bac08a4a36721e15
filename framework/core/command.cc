#include "framework/core/command.h"

#include "framework/core/runtime.h"

namespace tavrin::app {

std::optional<CommandThread> CommandTable::thread_of(std::string_view name) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  return it->second.thread;
}

std::optional<CommandResult> CommandTable::run(std::string_view name, const CommandCall& call,
                                               const CallArgs& args) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  return it->second.run(call, args);
}

CommandHandler CommandTable::handler() && {
  auto table = std::make_shared<const std::map<std::string, Entry, std::less<>>>(
      std::move(commands_));
  return [table](Invocation& invocation) -> bool {
    auto it = table->find(invocation.command);
    if (it == table->end()) return false;
    CommandCall call;
    if (invocation.app) call.app = *invocation.app;
    call.command = invocation.command;
    call.window = invocation.window;
    call.scope = std::move(invocation.scope);
    call.headers = std::move(invocation.headers);
    const Entry& entry = it->second;
    if (entry.thread == CommandThread::kEventLoop) {
      invocation.respond(entry.run(call, invocation.args));
      return true;
    }
    // The table outlives the task: the task holds it too.
    Runtime::shared().post([table, runner = &entry.run, call = std::move(call),
                            args = std::move(invocation.args),
                            respond = std::move(invocation.respond)] {
      respond((*runner)(call, args));
    });
    return true;
  };
}

}  // namespace tavrin::app
