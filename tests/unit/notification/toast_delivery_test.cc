// The Windows notifier against the toast platform in memory
// (fake_toast_platform.h) and, under Wine, against the system's own
// runtime, which has no toast classes.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <roapi.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "tests/unit/notification/fake_toast_platform.h"
#include "tests/unit/notification/module_call.h"
#include "page_services/notification/notification_module.h"
#include "page_services/notification/toast_delivery.h"
#include "page_services/notification/toast_notifier_windows.h"
#include "page_services/notification/toast_xml.h"

namespace tavrin::page_services::notification {
namespace {

using nlohmann::json;
using testing::FakeToastPlatform;
using testing::Step;
using testing::Answer;
using testing::call;

constexpr std::string_view kInstalledDir = "C:\\Program Files\\Tavrin";
constexpr std::string_view kIdentifier = "com.tavrinco.desktop";

// Passes toasts on and lets the test wait until the module's background
// tasks are done with them.
class AwaitedNotifier final : public Notifier {
 public:
  explicit AwaitedNotifier(std::shared_ptr<Notifier> inner) : inner_(std::move(inner)) {}

  void show(const Toast& toast) override {
    inner_->show(toast);
    std::lock_guard lock(mutex_);
    ++finished_;
    done_.notify_all();
  }

  void wait_for(int count) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_ >= count; });
  }

 private:
  const std::shared_ptr<Notifier> inner_;
  std::mutex mutex_;
  std::condition_variable done_;
  int finished_ = 0;
};


void expect_everything_released(const FakeToastPlatform& platform) {
  EXPECT_EQ(platform.outstanding_references(), 0);
  for (const auto& misuse : platform.misuses()) ADD_FAILURE() << misuse;
}

std::string hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

TEST(WindowsToasts, ThePageOptionsArriveAsTheToastXmlUnderTheApplicationId) {
  // Two-byte, three-byte and four-byte UTF-8 (a surrogate pair in UTF-16).
  const std::string greeting = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 \xf0\x9f\x98\x80";
  const std::pair<json, Toast> cases[] = {
      {{{"title", "Hi"}}, {"Hi", "", {}}},
      {{{"body", "x"}, {"sound", "Default"}}, {"Tavrin", "x", {SoundKind::kDefault, ""}}},
      // Text beyond ASCII and markup survive the way through UTF-16.
      {{{"title", greeting}, {"body", "a < b & c"}, {"sound", "Mail"}},
       {greeting, "a < b & c", {SoundKind::kNotification, "Mail"}}},
      {{{"title", "Wake"}, {"sound", "Alarm3"}, {"icon", "https://workspace.tavrin.test/i.png"}},
       {"Wake", "", {SoundKind::kLooping, "Alarm3"}}},
  };
  for (const auto& [options, expected] : cases) {
    SCOPED_TRACE(options.dump());
    FakeToastPlatform platform;
    auto notifier = std::make_shared<AwaitedNotifier>(
        make_toast_notifier(platform.activation(), kInstalledDir));
    const auto module = notification_module(notifier);

    EXPECT_EQ(call(module, "notify", {{"options", options}}), Answer(nullptr));
    notifier->wait_for(1);

    const auto shown = platform.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].xml, toast_xml(expected));
    EXPECT_EQ(shown[0].app_id, kIdentifier);
    expect_everything_released(platform);
  }
}

TEST(WindowsToasts, TheApplicationIdFollowsTheExecutableFolder) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"C:\\work\\tavrin\\build-win\\src", kPowerShellAppId},
      {"C:\\work\\tavrin\\out\\src\\Release", kPowerShellAppId},
      {kInstalledDir, kIdentifier},
      // Compared exactly: another spelling is not a development folder.
      {"C:\\work\\tavrin\\Build-Win\\src", kIdentifier},
  };
  for (const auto& [folder, app_id] : cases) {
    SCOPED_TRACE(folder);
    FakeToastPlatform platform;
    make_toast_notifier(platform.activation(), folder)->show({"Hi", "", {}});
    const auto shown = platform.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].app_id, app_id);
    expect_everything_released(platform);
  }
}

TEST(WindowsToasts, AFailureAtAnyStepIsSilentAndLeaksNothing) {
  const std::pair<Step, HRESULT> cases[] = {
      {Step::kActivateDocument, REGDB_E_CLASSNOTREG},
      {Step::kQueryDocumentIo, E_NOINTERFACE},
      {Step::kLoadXml, E_INVALIDARG},
      {Step::kToastFactory, E_ACCESSDENIED},
      {Step::kCreateToast, E_OUTOFMEMORY},
      {Step::kManagerStatics, CO_E_NOTINITIALIZED},
      {Step::kCreateNotifier, E_NOTIMPL},
      {Step::kShow, HRESULT_FROM_WIN32(ERROR_CANCELLED)},
  };
  const std::string xml = toast_xml({"Hi", "x", {}});
  for (const auto& [step, failure] : cases) {
    SCOPED_TRACE(hex(failure));
    {
      // The failing step's own code comes back.
      FakeToastPlatform platform(step, failure);
      const auto delivered = winrt::deliver_toast(*platform.activation(), xml, kIdentifier);
      ASSERT_FALSE(delivered);
      EXPECT_NE(delivered.error().message.find("(HRESULT " + hex(failure) + ")"), std::string::npos)
          << delivered.error().message;
      EXPECT_TRUE(platform.shown().empty());
      expect_everything_released(platform);
    }
    {
      // Through the notifier nothing comes back at all.
      FakeToastPlatform platform(step, failure);
      make_toast_notifier(platform.activation(), kInstalledDir)->show({"Hi", "x", {}});
      EXPECT_TRUE(platform.shown().empty());
      expect_everything_released(platform);
    }
  }
}

// A worker with no apartment is not left in the multithreaded one; one in
// a single-threaded apartment keeps it and still delivers.
TEST(WindowsToasts, TheWorkerKeepsTheApartmentItHad) {
  for (const bool single_threaded : {false, true}) {
    SCOPED_TRACE(single_threaded ? "single-threaded apartment" : "no apartment");
    FakeToastPlatform platform;
    const auto notifier = make_toast_notifier(platform.activation(), kInstalledDir);
    HRESULT before = S_OK;
    HRESULT after = S_OK;
    std::thread worker([&] {
      if (single_threaded) before = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      notifier->show({"Hi", "", {}});
      // S_OK: the thread had no apartment; S_FALSE: it is single-threaded;
      // RPC_E_CHANGED_MODE: it was left in the multithreaded one.
      after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      if (SUCCEEDED(after)) CoUninitialize();
      if (single_threaded && SUCCEEDED(before)) CoUninitialize();
    });
    worker.join();
    EXPECT_EQ(before, S_OK);
    EXPECT_EQ(hex(after), hex(single_threaded ? S_FALSE : S_OK));
    EXPECT_EQ(platform.shown().size(), 1u);
    expect_everything_released(platform);
  }
}

TEST(WindowsToasts, SeveralAtOnceFromTheRuntimeWorkers) {
  constexpr int kToasts = 8;
  FakeToastPlatform platform;
  auto notifier = std::make_shared<AwaitedNotifier>(
      make_toast_notifier(platform.activation(), kInstalledDir));
  const auto module = notification_module(notifier);
  std::set<std::string> expected;
  for (int i = 0; i < kToasts; ++i) {
    const std::string title = "toast " + std::to_string(i);
    expected.insert(toast_xml({title, "", {}}));
    EXPECT_EQ(call(module, "notify", {{"options", {{"title", title}}}}), Answer(nullptr));
  }
  notifier->wait_for(kToasts);
  std::set<std::string> shown;
  for (const auto& toast : platform.shown()) shown.insert(toast.xml);
  EXPECT_EQ(shown, expected);
  expect_everything_released(platform);
}

bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine registers no toast or XML classes: the real activation answers
// "class not registered", and a page's notify still answers null.
TEST(WindowsToastsOnThisSystem, WithoutToastClassesNotifyStillAnswersNull) {
  if (!running_under_wine()) {
    GTEST_SKIP() << "this system has a toast platform: the test would show a toast";
  }
  {
    const HRESULT joined = RoInitialize(RO_INIT_MULTITHREADED);
    ASSERT_TRUE(SUCCEEDED(joined)) << hex(joined);
    const auto delivered = winrt::deliver_toast(*winrt::system_winrt_activation(),
                                                toast_xml({"Hi", "", {}}), kIdentifier);
    RoUninitialize();
    ASSERT_FALSE(delivered);
    EXPECT_NE(delivered.error().message.find(hex(REGDB_E_CLASSNOTREG)), std::string::npos)
        << delivered.error().message;
  }
  auto notifier = std::make_shared<AwaitedNotifier>(platform_notifier());
  const auto module = notification_module(notifier);
  EXPECT_EQ(call(module, "notify", {{"options", {{"title", "Hi"}, {"body", "x"}}}}),
            Answer(nullptr));
  notifier->wait_for(1);
}

}  // namespace
}  // namespace tavrin::page_services::notification
