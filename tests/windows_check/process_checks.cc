// The page's render process ended from outside, as a crash or the task
// manager would: the processes are the ones the environment reports
// (ICoreWebView2Environment8::GetProcessInfos), and the runtime reports
// the end as RENDER_PROCESS_EXITED. The shell's recovery brings the start
// page back, in a render process the runtime starts anew.
#include "tests/windows_check/checks.h"

#include <algorithm>

#include "framework/win32/system_error.h"
#include "framework/win32/unique_handle.h"

namespace tavrin::windows_check {
namespace {

using win32::ComPtr;

std::expected<std::vector<DWORD>, app::Error> renderers(CheckContext& context) {
  auto environment = context.host.environment();
  if (!environment) return fail("the window has no environment");
  auto processes = environment.query<ICoreWebView2Environment8>();
  if (!processes) return fail("the environment has no ICoreWebView2Environment8");
  ComPtr<ICoreWebView2ProcessInfoCollection> infos;
  HRESULT result = processes->GetProcessInfos(infos.put());
  UINT32 count = 0;
  if (SUCCEEDED(result)) result = infos->get_Count(&count);
  if (FAILED(result)) return fail("GetProcessInfos failed: " + win32::hresult_error(result).message);
  std::vector<DWORD> found;
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ProcessInfo> info;
    COREWEBVIEW2_PROCESS_KIND kind{};
    INT32 pid = 0;
    if (FAILED(infos->GetValueAtIndex(i, info.put())) || FAILED(info->get_Kind(&kind)) ||
        FAILED(info->get_ProcessId(&pid))) {
      return fail("a process of GetProcessInfos could not be read");
    }
    if (kind == COREWEBVIEW2_PROCESS_KIND_RENDERER) found.push_back(static_cast<DWORD>(pid));
  }
  return found;
}

CheckResult end_process(DWORD pid) {
  win32::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process) return fail("render process " + std::to_string(pid) + " could not be opened: " +
                            win32::last_error().message);
  if (!TerminateProcess(process.get(), 1)) {
    return fail("render process " + std::to_string(pid) + " could not be ended: " +
                win32::last_error().message);
  }
  auto ended = wait_until(
      [&] { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; },
      "end of render process " + std::to_string(pid));
  if (!ended) return std::unexpected(ended.error());
  return {};
}

}  // namespace

CheckResult check_render_process_recovery(CheckContext& context) {
  auto before = renderers(context);
  if (!before) return std::unexpected(before.error());
  if (before->empty()) return fail("GetProcessInfos reports no render process");
  context.events.clear();
  for (DWORD pid : *before) {
    if (auto ended = end_process(pid); !ended) return ended;
  }
  using Kind = PageEvent::Kind;
  auto recovered = context.events.wait_for(
      [&](const std::vector<PageEvent>& events) {
        auto failed = std::find_if(events.begin(), events.end(), [](const PageEvent& e) {
          return e.kind == Kind::kProcessFailed &&
                 e.failed_kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        });
        if (failed == events.end()) return false;
        // The start page asked for after the failure, and loaded.
        for (auto it = failed; it != events.end(); ++it) {
          if (it->kind != Kind::kStarting || it->uri != context.start_url) continue;
          for (auto end = it; end != events.end(); ++end) {
            if (end->kind == Kind::kCompleted && end->navigation == it->navigation &&
                end->success) {
              return true;
            }
          }
        }
        return false;
      },
      "RENDER_PROCESS_EXITED followed by the start page loaded again");
  if (!recovered) return std::unexpected(recovered.error());
  auto shown = probe_until(
      context, "location", L"location.href",
      [&](const nlohmann::json& r) { return r == context.start_url; }, "start page shown again");
  if (!shown) return std::unexpected(shown.error());
  auto after = renderers(context);
  if (!after) return std::unexpected(after.error());
  for (DWORD pid : *after) {
    if (std::find(before->begin(), before->end(), pid) == before->end()) return {};
  }
  return fail("no new render process after the old one ended");
}

}  // namespace tavrin::windows_check
