// Shows one message dialog the way the shell does (the dialog service's
// Windows form, asked on the event loop's thread, answered from the
// dialog's own thread) and reports what a person needs to answer it and
// what came back:
//   button <id> <x> <y>          centre of each button, screen pixels
//   ready                        all buttons are shown
// and reports the buttons again for each line read from standard input
// (the window manager may have moved the dialog since);
//   answer <kind> <label> <affirmative 0|1>
//
//   dialog_probe <layout> <kind> <title> <message> [label...]
// layout: Ok OkCancel YesNo YesNoCancel OkCustom OkCancelCustom
// YesNoCancelCustom; kind: info warning error.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/win32/wide.h"
#include "page_services/dialog/dialog_presenter.h"

namespace {

using namespace tavrin::page_services::dialog;
using tavrin::win32::to_wide;

// The set of a layout name with the labels given (missing ones empty).
std::optional<ButtonSet> set_of(const std::string& layout, const std::vector<std::string>& l) {
  auto label = [&](std::size_t i) { return i < l.size() ? l[i] : std::string(); };
  if (layout == "Ok") return buttons::Ok{};
  if (layout == "OkCancel") return buttons::OkCancel{};
  if (layout == "YesNo") return buttons::YesNo{};
  if (layout == "YesNoCancel") return buttons::YesNoCancel{};
  if (layout == "OkCustom") return buttons::OkCustom{label(0)};
  if (layout == "OkCancelCustom") return buttons::OkCancelCustom{label(0), label(1)};
  if (layout == "YesNoCancelCustom") return buttons::YesNoCancelCustom{label(0), label(1), label(2)};
  return std::nullopt;
}

const char* kind_name(DialogAnswer::Kind kind) {
  switch (kind) {
    case DialogAnswer::Kind::kOk:
      return "Ok";
    case DialogAnswer::Kind::kYes:
      return "Yes";
    case DialogAnswer::Kind::kNo:
      return "No";
    case DialogAnswer::Kind::kCustom:
      return "Custom";
    case DialogAnswer::Kind::kCancel:
      break;
  }
  return "Cancel";
}

BOOL CALLBACK report_button(HWND child, LPARAM) {
  wchar_t class_name[32] = {};
  GetClassNameW(child, class_name, 32);
  if (lstrcmpiW(class_name, L"Button") == 0 && IsWindowVisible(child)) {
    RECT r{};
    GetWindowRect(child, &r);
    std::printf("button %d %ld %ld\n", GetDlgCtrlID(child), (r.left + r.right) / 2,
                (r.top + r.bottom) / 2);
  }
  return TRUE;
}

// Waits until the dialog titled `title` is shown, then reports its buttons,
// and again on each request.
void report_dialog(const std::wstring& title) {
  HWND dialog = nullptr;
  while (dialog == nullptr || !IsWindowVisible(dialog)) {
    Sleep(20);
    dialog = FindWindowW(nullptr, title.c_str());
  }
  char request[64];
  do {
    EnumChildWindows(dialog, report_button, 0);
    std::printf("ready\n");
    std::fflush(stdout);
  } while (std::fgets(request, sizeof request, stdin) != nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> labels;
  for (int i = 5; i < argc && i < 8; ++i) labels.emplace_back(argv[i]);
  const auto set = argc >= 5 ? set_of(argv[1], labels) : std::nullopt;
  if (!set) {
    std::fprintf(stderr, "usage: dialog_probe <layout> <kind> <title> <message> [label...]\n");
    return 2;
  }
  DialogForm form;
  const std::string kind = argv[2];
  form.kind = kind == "warning" ? DialogKind::kWarning
              : kind == "error" ? DialogKind::kError
                                : DialogKind::kInfo;
  form.title = argv[3];
  form.message = argv[4];
  form.set = *set;
  form.buttons = buttons_of(*set);

  // This thread is the event loop, which asks for the dialog; the answer
  // comes from the dialog's own thread.
  const DWORD loop_thread = GetCurrentThreadId();
  MSG msg{};
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the queue
  // Joined before the end: a thread still blocked reading standard input
  // when the process exits makes Wine end the process with SIGKILL, which
  // hides the exit status. The test closes standard input once answered.
  std::thread reporter(report_dialog, to_wide(form.title));
  const ButtonSet shown = *set;
  make_platform_presenter()->present(std::move(form), [shown, loop_thread](int id) {
    const DialogAnswer answer = answer_for(shown, id);
    std::printf("answer %s %s %d\n", kind_name(answer.kind),
                answer.label.empty() ? "-" : answer.label.c_str(),
                affirmative(answer, shown) ? 1 : 0);
    std::fflush(stdout);
    PostThreadMessageW(loop_thread, WM_QUIT, 0, 0);
  });
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  reporter.join();
  return 0;
}
