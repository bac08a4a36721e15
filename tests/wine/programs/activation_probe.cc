// Runs what an installed copy of the shell runs at start for its identity
// (src/installed_identity.h), with the packaging marker this copy of the
// probe was stamped with:
//   activation_probe app-id
//       prints "app-id <id the process was given>" or "app-id none".
//   activation_probe serve
//       shows a window titled "activation probe", minimises it and brings
//       another window of its own to the front, serves the toast activator
//       as the shell does and prints "ready"; once a `reach` has run (or
//       after 60 seconds) activates the activator as the notification
//       platform does (through COM, by class id) and prints "forward" when
//       the first window is restored and in front, or "not forward" after
//       30 seconds.
//   activation_probe reach
//       from another process: asks COM for the activator's class object
//       (a local server, by class id), prints "reached" or
//       "error <HRESULT>", then lets `serve` go on.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "framework/win32/wide.h"
#include "page_services/notification/notification_activation_callback.h"
#include "page_services/notification/toast_activation.h"
#include "src/installed_identity.h"

namespace {

namespace notification = tavrin::page_services::notification;

constexpr wchar_t kReachedEvent[] = L"tavrin-activation-probe-reached";

CLSID activator_clsid() {
  CLSID clsid{};
  CLSIDFromString(tavrin::win32::to_wide(notification::kToastActivatorClsid).c_str(), &clsid);
  return clsid;
}

HWND make_window(const wchar_t* title) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ActivationProbe";
    RegisterClassExW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, L"ActivationProbe", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                         400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void pump(int milliseconds) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  while (GetTickCount64() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(20);
  }
}

int serve() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  HWND main_window = make_window(L"activation probe");
  pump(500);
  ShowWindow(main_window, SW_MINIMIZE);
  // A second window, owned by the first as a dialog would be, takes the
  // front; the activator passes over owned windows.
  HWND other =
      CreateWindowExW(0, L"ActivationProbe", L"other window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200,
                      200, 300, 200, main_window, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(other);
  pump(500);
  tavrin::shell::serve_toast_activation();
  std::printf("ready\n");
  std::fflush(stdout);
  HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, kReachedEvent);
  // Pumping: a reach from another process comes in through the messages.
  for (int i = 0; i < 600 && WaitForSingleObject(reached, 0) == WAIT_TIMEOUT; ++i) pump(100);
  CloseHandle(reached);

  INotificationActivationCallback* callback = nullptr;
  HRESULT created = CoCreateInstance(activator_clsid(), nullptr, CLSCTX_LOCAL_SERVER,
                                     __uuidof(INotificationActivationCallback),
                                     reinterpret_cast<void**>(&callback));
  if (FAILED(created)) {
    std::printf("error 0x%08lx\n", static_cast<unsigned long>(created));
    return 0;
  }
  callback->Activate(L"com.tavrinco.desktop", L"", nullptr, 0);
  callback->Release();
  for (int i = 0; i < 300; ++i) {
    pump(100);
    if (!IsIconic(main_window) && GetForegroundWindow() == main_window) {
      std::printf("forward\n");
      return 0;
    }
  }
  std::printf("not forward\n");
  return 0;
}

int reach() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  IClassFactory* factory = nullptr;
  const HRESULT got = CoGetClassObject(activator_clsid(), CLSCTX_LOCAL_SERVER, nullptr,
                                       IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(got)) {
    std::printf("error 0x%08lx\n", static_cast<unsigned long>(got));
  } else {
    factory->Release();
    std::printf("reached\n");
  }
  if (HANDLE reached = OpenEventW(EVENT_MODIFY_STATE, FALSE, kReachedEvent)) {
    SetEvent(reached);
    CloseHandle(reached);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "app-id") {
    const auto id = tavrin::shell::adopt_installed_app_id();
    std::printf("app-id %s\n", id ? id->c_str() : "none");
    return 0;
  }
  if (mode == "serve") return serve();
  if (mode == "reach") return reach();
  return 2;
}
