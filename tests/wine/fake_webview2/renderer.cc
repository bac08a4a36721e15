#include "tests/wine/fake_webview2/renderer.h"

#include <string>

#include "tests/wine/fake_webview2/recorder.h"
#include "tests/wine/fake_webview2/ui_queue.h"
#include "tests/wine/fake_webview2/web_view.h"

namespace fake_webview2 {
namespace {

struct Running {
  HANDLE process = nullptr;
  HANDLE wait = nullptr;
  DWORD id = 0;
};
Running running;

// The render processes belong to a job that ends them when the host's last
// handle to it closes, so none outlives a host that ended without closing
// its web view (the real runtime's processes end with their host's
// environment: "Process model", learn.microsoft.com/microsoft-edge/webview2/
// concepts/process-model). The helper's own wait for the host covers the
// rest, but a job leaves no window in which it could linger.
HANDLE renderer_job() {
  static HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      CloseHandle(made);
      return HANDLE{};
    }
    return made;
  }();
  return job;
}

std::wstring helper_path() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(fake_module(), path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring text(path, length);
  return text.substr(0, text.find_last_of(L"\\/") + 1) + L"fake_renderer.exe";
}

void forget() {
  if (running.wait != nullptr) UnregisterWaitEx(running.wait, nullptr);
  if (running.process != nullptr) CloseHandle(running.process);
  running = Running{};
}

// On a wait thread of the system's pool.
void CALLBACK ended(void* context, BOOLEAN) {
  const DWORD id = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(context));
  post_to_ui([id] {
    // One the fake ended itself is forgotten already.
    if (running.id != id) return;
    DWORD code = 0;
    GetExitCodeProcess(running.process, &code);
    forget();
    record({{"event", "renderer_ended"}, {"pid", id}, {"exit_code", code}});
    if (WebView* view = WebView::current()) {
      view->process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    }
  });
}

}  // namespace

void ensure_renderer() {
  if (running.process != nullptr) return;
  const std::wstring helper = helper_path();
  if (helper.empty() || GetFileAttributesW(helper.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  std::wstring command =
      L"\"" + helper + L"\" " + std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
    record({{"event", "renderer_failed"}, {"error", GetLastError()}});
    return;
  }
  if (HANDLE job = renderer_job(); job != nullptr) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  running.process = info.hProcess;
  running.id = info.dwProcessId;
  RegisterWaitForSingleObject(&running.wait, running.process, ended,
                              reinterpret_cast<void*>(static_cast<UINT_PTR>(running.id)), INFINITE,
                              WT_EXECUTEONLYONCE);
  record({{"event", "renderer_started"}, {"pid", running.id}});
}

DWORD renderer_process_id() { return running.id; }

void end_renderer() {
  if (running.process == nullptr) return;
  TerminateProcess(running.process, 0);
  record({{"event", "renderer_ended"}, {"pid", running.id}, {"by", "close"}});
  forget();
}

}  // namespace fake_webview2
