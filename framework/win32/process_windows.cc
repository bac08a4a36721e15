// Process-level services on Windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/core/process.h"
#include "framework/win32/command_line.h"
#include "framework/win32/unique_handle.h"
#include "framework/win32/wide.h"

namespace tavrin::app {

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void start_same_executable(const std::vector<std::string>& args) {
  // By the module's path: an update may have replaced the file under it.
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return;
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  std::vector<std::wstring> wide_args{exe};
  for (std::size_t i = 1; i < args.size(); ++i) wide_args.push_back(win32::to_wide(args[i]));
  std::wstring command_line = win32::join_command_line(wide_args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

void write_stderr_line(const std::string& line) {
  // A windowed program usually has no standard error; then this is silent.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(err, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

void show_unseen_failure(const std::string& title, const std::vector<std::string>& lines) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) return;
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  MessageBoxW(nullptr, win32::to_wide(text).c_str(), win32::to_wide(title).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tavrin::app
