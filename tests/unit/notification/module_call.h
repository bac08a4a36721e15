// Calls a command of the notification module the way the bridge does and
// waits for its answer, which comes from a runtime worker.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <future>
#include <memory>
#include <string>

#include "page_services/notification/notification_module.h"

namespace tavrin::page_services::notification::testing {

using Answer = std::expected<nlohmann::json, std::string>;

inline Answer call(const app::ModuleRecord& module, std::string command, nlohmann::json args) {
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  app::Invocation invocation;
  invocation.module = "notification";
  invocation.command = std::move(command);
  invocation.args = std::move(args);
  invocation.respond = [answer](Answer a) { answer->set_value(std::move(a)); };
  EXPECT_TRUE(module.command_handler(invocation));
  return future.get();
}

}  // namespace tavrin::page_services::notification::testing
