#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "tests/unit/notification/module_call.h"
#include "page_services/notification/notification_module.h"

namespace tavrin::page_services::notification {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::call;

// The in-memory desktop: keeps what it is shown. While `hold` is set, a
// show does not finish until the test lets it.
class RecordingNotifier final : public Notifier {
 public:
  void show(const Toast& toast) override {
    {
      std::lock_guard lock(mutex_);
      toasts_.push_back(toast);
      if (entered_) entered_->set_value();
      entered_.reset();
    }
    if (hold_) hold_->wait();
  }

  std::future<void> next_show() {
    std::lock_guard lock(mutex_);
    entered_.emplace();
    return entered_->get_future();
  }

  void hold(std::shared_future<void> release) { hold_ = std::move(release); }

  std::vector<Toast> toasts() {
    std::lock_guard lock(mutex_);
    return toasts_;
  }

 private:
  std::mutex mutex_;
  std::vector<Toast> toasts_;
  std::optional<std::promise<void>> entered_;
  std::optional<std::shared_future<void>> hold_;  // set before any call
};


TEST(NotificationModule, AnswersNullBeforeTheToastIsShown) {
  auto notifier = std::make_shared<RecordingNotifier>();
  std::promise<void> release;
  notifier->hold(release.get_future().share());
  const auto module = notification_module(notifier);
  auto shown = notifier->next_show();

  // The answer arrives while the toast's task is still held in show().
  EXPECT_EQ(call(module, "notify", {{"options", {{"title", "Hi"}, {"body", "x"}, {"sound", "Mail"}}}}),
            Answer(nullptr));
  shown.wait();
  release.set_value();
  const auto toasts = notifier->toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].title, "Hi");
  EXPECT_EQ(toasts[0].body, "x");
  EXPECT_EQ(toasts[0].sound, (Sound{SoundKind::kNotification, "Mail"}));
}

TEST(NotificationModule, CommandsAndRefusals) {
  auto notifier = std::make_shared<RecordingNotifier>();
  const auto module = notification_module(notifier);
  EXPECT_EQ(module.name, "notification");
  EXPECT_EQ(module.init_script, std::string(init_script()));
  EXPECT_NE(init_script().find("Readonly property"), std::string_view::npos);

  const std::pair<std::pair<const char*, json>, Answer> cases[] = {
      {{"request_permission", json::object()}, "granted"},
      {{"is_permission_granted", json::object()}, true},
      {{"notify", json::object()}, std::unexpected("command notify missing required key options")},
      {{"notify", {{"options", {{"silent", nullptr}}}}},
       std::unexpected("invalid args `options` for command `notify`: invalid type: null, expected a boolean")},
      {{"notify", {{"options", {{"id", 4294967296LL}}}}},
       std::unexpected("invalid args `options` for command `notify`: invalid value: integer `4294967296`, expected i32")},
  };
  for (const auto& [request, expected] : cases) {
    SCOPED_TRACE(request.first + (" " + request.second.dump()));
    EXPECT_EQ(call(module, request.first, request.second), expected);
  }
  // A refused notify asks for no toast (its body never ran).
  EXPECT_TRUE(notifier->toasts().empty());

  app::Invocation absent;
  absent.command = "get_active";
  absent.args = json::object();
  absent.respond = [](Answer) { ADD_FAILURE() << "answered a command it does not have"; };
  EXPECT_FALSE(module.command_handler(absent));
}

}  // namespace
}  // namespace tavrin::page_services::notification
