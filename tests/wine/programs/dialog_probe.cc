// Asks one message dialog the way the shell does (from a worker, through
// the event loop's thread, answered over the one-slot channel) and reports
// what a person needs to answer it and what came back:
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
#include <map>
#include <string>
#include <thread>

#include "win32/task_dialog.h"
#include "win32/wide.h"

namespace {

using namespace tavrin::win32;

constexpr UINT kTaskMessage = WM_APP + 1;

const std::map<std::string, ButtonLayout> kLayouts = {
    {"Ok", ButtonLayout::kOk},
    {"OkCancel", ButtonLayout::kOkCancel},
    {"YesNo", ButtonLayout::kYesNo},
    {"YesNoCancel", ButtonLayout::kYesNoCancel},
    {"OkCustom", ButtonLayout::kOkCustom},
    {"OkCancelCustom", ButtonLayout::kOkCancelCustom},
    {"YesNoCancelCustom", ButtonLayout::kYesNoCancelCustom},
};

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
  if (argc < 5 || !kLayouts.contains(argv[1])) {
    std::fprintf(stderr, "usage: dialog_probe <layout> <kind> <title> <message> [label...]\n");
    return 2;
  }
  MessageDialog dialog;
  dialog.buttons.layout = kLayouts.at(argv[1]);
  const std::string kind = argv[2];
  dialog.kind = kind == "warning" ? DialogKind::kWarning
                : kind == "error" ? DialogKind::kError
                                  : DialogKind::kInfo;
  dialog.title = argv[3];
  dialog.message = argv[4];
  std::string* labels[] = {nullptr, nullptr, nullptr};
  switch (dialog.buttons.layout) {
    case ButtonLayout::kOkCustom:
      labels[0] = &dialog.buttons.ok;
      break;
    case ButtonLayout::kOkCancelCustom:
      labels[0] = &dialog.buttons.ok;
      labels[1] = &dialog.buttons.cancel;
      break;
    case ButtonLayout::kYesNoCancelCustom:
      labels[0] = &dialog.buttons.yes;
      labels[1] = &dialog.buttons.no;
      labels[2] = &dialog.buttons.cancel;
      break;
    default:
      break;
  }
  for (int i = 0; i < 3 && labels[i] != nullptr && 5 + i < argc; ++i) *labels[i] = argv[5 + i];

  // This thread is the event loop; the asking thread posts to it.
  const DWORD loop_thread = GetCurrentThreadId();
  MSG msg{};
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the queue
  const ButtonSet buttons = dialog.buttons;
  // Left waiting for requests: the process ends it.
  std::thread(report_dialog, to_wide(dialog.title)).detach();
  std::thread asker([&, dialog]() mutable {
    LoopPoster post = [loop_thread](std::function<void()> task) {
      auto* heap = new std::function<void()>(std::move(task));
      if (!PostThreadMessageW(loop_thread, kTaskMessage, 0, reinterpret_cast<LPARAM>(heap))) {
        delete heap;
      }
    };
    const DialogAnswer answer = ask(post, std::move(dialog));
    std::printf("answer %s %s %d\n", kind_name(answer.kind),
                answer.label.empty() ? "-" : answer.label.c_str(),
                is_affirmative(buttons, answer) ? 1 : 0);
    std::fflush(stdout);
    PostThreadMessageW(loop_thread, WM_QUIT, 0, 0);
  });
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kTaskMessage) {
      std::unique_ptr<std::function<void()>> task(
          reinterpret_cast<std::function<void()>*>(msg.lParam));
      (*task)();
    }
  }
  asker.join();
  return 0;
}
