#include "page_services/notification/toast_activation.h"

#include <windows.h>
#include <objbase.h>

#include <string>

#include "framework/win32/com_object.h"
#include "framework/win32/com_ptr.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"
#include "page_services/notification/notification_activation_callback.h"

namespace tavrin::page_services::notification {
namespace {

struct OwnWindowSearch {
  DWORD process;
  HWND found = nullptr;
};

// The process's top-level window: visible and owned by no other window.
BOOL CALLBACK find_own_window(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<OwnWindowSearch*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search->process || !IsWindowVisible(window) ||
      GetWindow(window, GW_OWNER) != nullptr) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

void bring_window_forward() {
  OwnWindowSearch search{GetCurrentProcessId()};
  EnumWindows(find_own_window, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return;
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  // The platform lets the process it activates take the foreground.
  SetForegroundWindow(search.found);
}

// Which button or text of the toast was used does not matter: our toasts
// have neither, and every click means "show me the workspace".
class Activator final : public win32::ComObject<INotificationActivationCallback> {
 public:
  HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR, const NOTIFICATION_USER_INPUT_DATA*,
                                     ULONG) override {
    bring_window_forward();
    return S_OK;
  }
};

class ActivatorFactory final : public win32::ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto activator = win32::ComPtr<Activator>::adopt(new Activator());
    return activator->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

ToastActivatorRegistration::~ToastActivatorRegistration() {
  if (cookie_ != 0) CoRevokeClassObject(cookie_);
}

std::expected<ToastActivatorRegistration, app::Error> register_toast_activator() {
  CLSID clsid{};
  const std::wstring text = win32::to_wide(kToastActivatorClsid);
  if (HRESULT parsed = CLSIDFromString(text.c_str(), &clsid); FAILED(parsed)) {
    return std::unexpected(win32::hresult_error(parsed));
  }
  // COM holds its own reference from here until the class is revoked.
  auto factory = win32::ComPtr<ActivatorFactory>::adopt(new ActivatorFactory());
  DWORD cookie = 0;
  const HRESULT registered =
      CoRegisterClassObject(clsid, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(registered)) return std::unexpected(win32::hresult_error(registered));
  return ToastActivatorRegistration(cookie);
}

}  // namespace tavrin::page_services::notification
