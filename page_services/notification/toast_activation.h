// Toast activation on Windows: what a click on one of our toasts reaches.
//
// An unpackaged program's toasts stay in the Action Center, and a click on
// one reaches the program, only when its Start-menu shortcut names a toast
// activator (System.AppUserModel.ToastActivatorCLSID) registered as a COM
// local server of the program ("Send a local toast notification from a WRL
// C++ desktop app", learn.microsoft.com). The installers write both; the
// running program serves the class, so that the notification platform
// reaches it (starting it first when it is not running) and calls the
// activator's INotificationActivationCallback::Activate.
// Windows only.
#pragma once

#include <expected>
#include <string_view>

#include "framework/core/error.h"

namespace tavrin::page_services::notification {

// Our activator's class id. The packaging step reads it from here for the
// shortcuts and the per-user registration, so it is spelled once, braces
// and upper case as the registry keys have it. Never changed: installed
// shortcuts and registrations keep naming it.
inline constexpr std::string_view kToastActivatorClsid = "{26D679CF-5F3E-4841-844E-99FB21E7F017}";

// The process's registration of the activator's class object; revoked when
// destroyed. Destroy on the thread that registered.
class ToastActivatorRegistration {
 public:
  explicit ToastActivatorRegistration(unsigned long cookie) : cookie_(cookie) {}
  ToastActivatorRegistration(ToastActivatorRegistration&& other) noexcept : cookie_(other.cookie_) {
    other.cookie_ = 0;
  }
  ToastActivatorRegistration& operator=(ToastActivatorRegistration&&) = delete;
  ToastActivatorRegistration(const ToastActivatorRegistration&) = delete;
  ~ToastActivatorRegistration();

 private:
  unsigned long cookie_;
};

// Offers the activator's class object to other processes (a local server,
// any number of activations). Each activation brings the process's
// top-level window to the front, restoring it when minimised; one that
// arrives before there is a window does nothing (the window comes up in
// front anyway). Call on a thread in a COM apartment: in the event loop's
// single-threaded one, activations arrive through its messages.
std::expected<ToastActivatorRegistration, app::Error> register_toast_activator();

}  // namespace tavrin::page_services::notification
