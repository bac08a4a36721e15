#include "page_services/notification/toast_notifier_windows.h"

#include <windows.h>
#include <roapi.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/embedded_config.h"
#include "page_services/notification/toast_delivery.h"
#include "page_services/notification/toast_xml.h"
#include "framework/win32/wide.h"

namespace tavrin::page_services::notification {
namespace {

// The multithreaded apartment for the life of one delivery, unless the
// thread is in an apartment already.
class ApartmentScope {
 public:
  ApartmentScope() : result_(RoInitialize(RO_INIT_MULTITHREADED)) {}
  ~ApartmentScope() {
    if (SUCCEEDED(result_)) RoUninitialize();
  }
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;

  // In the apartment joined here, or in the single-threaded one the thread
  // was in before.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

class ToastNotifier final : public Notifier {
 public:
  ToastNotifier(std::shared_ptr<winrt::WinRtActivation> activation, std::string app_id)
      : activation_(std::move(activation)), app_id_(std::move(app_id)) {}

  void show(const Toast& toast) override {
    ApartmentScope apartment;
    if (!apartment.usable()) return;
    // Dropped on failure: the page has had its answer.
    (void)winrt::deliver_toast(*activation_, toast_xml(toast), app_id_);
  }

 private:
  const std::shared_ptr<winrt::WinRtActivation> activation_;
  const std::string app_id_;
};

// Without a known executable there is no application id to show under.
class DroppingNotifier final : public Notifier {
 public:
  void show(const Toast&) override {}
};

std::optional<std::string> running_executable_dir() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      const std::filesystem::path executable(std::wstring(buffer.data(), length));
      return win32::to_utf8(executable.parent_path().native());
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::shared_ptr<Notifier> make_toast_notifier(std::shared_ptr<winrt::WinRtActivation> activation,
                                              std::string_view executable_dir) {
  return std::make_shared<ToastNotifier>(std::move(activation),
                                         toast_app_id(executable_dir, config::kIdentifier));
}

std::shared_ptr<Notifier> platform_notifier() {
  const auto executable_dir = running_executable_dir();
  if (!executable_dir) return std::make_shared<DroppingNotifier>();
  return make_toast_notifier(winrt::system_winrt_activation(), *executable_dir);
}

}  // namespace tavrin::page_services::notification
