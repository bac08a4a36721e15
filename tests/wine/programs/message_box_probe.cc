// Sees and answers the message boxes of other programs:
//   message_box_probe answer <title> <seconds>
//       waits for a message box titled <title> (any title when empty);
//       prints "text <its message>" and presses its OK button, or prints
//       "none" when none came.
//   message_box_probe press <title> <button> <seconds>
//       waits for a dialog titled <title> (a task dialog too); prints
//       "text <text>" for each of its static texts with text (line breaks
//       as \n) and
//       "button <label>" for each of its buttons, then presses the button
//       labelled <button>; prints "none" when no such dialog came, and
//       "missing" when it has no such button.
//   message_box_probe run <none|stderr> <program> [arg...]
//       starts <program> with no standard handles at all ("none": as from
//       the desktop) or with only a standard error of its own, a file whose
//       content is then printed as "stderr <line>" lines ("stderr"); while it
//       runs, each message box it shows is printed as "box <title>|<message>"
//       and answered with OK; at its end prints "status <exit status>".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/win32/command_line.h"
#include "framework/win32/wide.h"

namespace {

// The static control holding a message box's text.
constexpr int kMessageTextId = 0xFFFF;

std::string window_text(HWND window) {
  wchar_t buffer[4096];
  const int n = GetWindowTextW(window, buffer, 4096);
  return tavrin::win32::to_utf8(std::wstring(buffer, n > 0 ? n : 0));
}

std::string message_of(HWND box) {
  wchar_t buffer[4096];
  const UINT n = GetDlgItemTextW(box, kMessageTextId, buffer, 4096);
  return tavrin::win32::to_utf8(std::wstring(buffer, n));
}

// The message box of the thread's process `process` (any process when 0)
// titled `title` (any title when empty), or null.
struct Search {
  DWORD process = 0;
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK find_box(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t class_name[32];
  if (GetClassNameW(window, class_name, 32) == 0 || std::wstring(class_name) != L"#32770") {
    return TRUE;
  }
  if (!IsWindowVisible(window)) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (search->process != 0 && owner != search->process) return TRUE;
  if (!search->title.empty()) {
    wchar_t title[512];
    const int n = GetWindowTextW(window, title, 512);
    if (std::wstring(title, n > 0 ? n : 0) != search->title) return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND find_message_box(DWORD process, const std::wstring& title) {
  Search search{process, title, nullptr};
  EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void press_ok(HWND box) {
  // The button's own click, as a pointer would give it.
  if (HWND ok = GetDlgItem(box, IDOK)) {
    SendMessageW(ok, BM_CLICK, 0, 0);
  } else {
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

int answer(const std::wstring& title, int seconds) {
  for (int waited = 0; waited < seconds * 10; ++waited) {
    if (HWND box = find_message_box(0, title)) {
      std::printf("text %s\n", message_of(box).c_str());
      std::fflush(stdout);
      press_ok(box);
      return 0;
    }
    Sleep(100);
  }
  std::printf("none\n");
  return 0;
}

struct Children {
  std::vector<std::string> texts;
  std::vector<std::pair<std::string, HWND>> buttons;
};

BOOL CALLBACK collect_child(HWND child, LPARAM param) {
  auto* children = reinterpret_cast<Children*>(param);
  if (!IsWindowVisible(child)) return TRUE;
  wchar_t class_name[32];
  if (GetClassNameW(child, class_name, 32) == 0) return TRUE;
  const std::wstring kind(class_name);
  const std::string text = window_text(child);
  if (kind == L"Button") {
    children->buttons.emplace_back(text, child);
  } else if (kind == L"Static" && !text.empty()) {
    children->texts.push_back(text);
  }
  return TRUE;
}

// Line breaks as the two characters \n, carriage returns dropped.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

int press(const std::wstring& title, const std::string& label, int seconds) {
  for (int waited = 0; waited < seconds * 10; ++waited) {
    HWND dialog = find_message_box(0, title);
    if (dialog == nullptr) {
      Sleep(100);
      continue;
    }
    // Its buttons are made right after the window itself.
    Sleep(200);
    Children children;
    EnumChildWindows(dialog, collect_child, reinterpret_cast<LPARAM>(&children));
    for (const auto& text : children.texts) std::printf("text %s\n", one_line(text).c_str());
    HWND wanted = nullptr;
    for (const auto& [text, button] : children.buttons) {
      std::printf("button %s\n", text.c_str());
      if (text == label) wanted = button;
    }
    if (wanted == nullptr) {
      std::printf("missing\n");
      return 0;
    }
    std::fflush(stdout);
    // The button's own click, as a pointer would give it.
    SendMessageW(wanted, BM_CLICK, 0, 0);
    return 0;
  }
  std::printf("none\n");
  return 0;
}

int run(bool with_stderr, std::vector<std::wstring> command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Standard handles given explicitly, so the program inherits none of ours.
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE err_file = INVALID_HANDLE_VALUE;
  wchar_t err_path[MAX_PATH] = L"";
  if (with_stderr) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"err", 0, err_path);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    err_file = CreateFileW(err_path, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (err_file == INVALID_HANDLE_VALUE) return 3;
    startup.hStdError = err_file;
  }
  std::wstring line = tavrin::win32::join_command_line(command);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(command[0].c_str(), line.data(), nullptr, nullptr, with_stderr, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::printf("error %lu\n", GetLastError());
    return 3;
  }
  CloseHandle(process.hThread);
  if (err_file != INVALID_HANDLE_VALUE) CloseHandle(err_file);
  while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
    if (HWND box = find_message_box(process.dwProcessId, L"")) {
      std::printf("box %s|%s\n", window_text(box).c_str(), message_of(box).c_str());
      std::fflush(stdout);
      press_ok(box);
      // Until it is gone, so that it is reported once.
      for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(50);
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (with_stderr) {
    if (FILE* in = _wfopen(err_path, L"rb")) {
      char buffer[4096];
      while (std::fgets(buffer, sizeof buffer, in)) {
        std::string text(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::printf("stderr %s\n", text.c_str());
      }
      std::fclose(in);
    }
    DeleteFileW(err_path);
  }
  std::printf("status %lu\n", status);
  return 0;
}

}  // namespace

int main() {
  const std::vector<std::string> args = tavrin::win32::process_arguments();
  if (args.size() == 4 && args[1] == "answer") {
    return answer(tavrin::win32::to_wide(args[2]), std::atoi(args[3].c_str()));
  }
  if (args.size() == 5 && args[1] == "press") {
    return press(tavrin::win32::to_wide(args[2]), args[3], std::atoi(args[4].c_str()));
  }
  if (args.size() >= 4 && args[1] == "run" && (args[2] == "none" || args[2] == "stderr")) {
    std::vector<std::wstring> command;
    for (std::size_t i = 3; i < args.size(); ++i)
      command.push_back(tavrin::win32::to_wide(args[i]));
    return run(args[2] == "stderr", std::move(command));
  }
  return 2;
}
