#include "tests/wine/fake_webview2/test_commands.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "tests/wine/fake_webview2/creation_faults.h"
#include "tests/wine/fake_webview2/environment.h"
#include "tests/wine/fake_webview2/addresses.h"
#include "tests/wine/fake_webview2/page_scripts.h"
#include "tests/wine/fake_webview2/recorder.h"
#include "tests/wine/fake_webview2/web_view.h"

namespace fake_webview2 {
namespace {

std::string pending_text;
long long read_offset = 0;

std::wstring text_of(const nlohmann::json& command, const char* key) {
  auto it = command.find(key);
  return it != command.end() && it->is_string() ? wide(it->get<std::string>()) : std::wstring();
}

bool flag_of(const nlohmann::json& command, const char* key) {
  auto it = command.find(key);
  return it != command.end() && it->is_boolean() && it->get<bool>();
}

void run(const nlohmann::json& command) {
  const std::string what = command.value("do", "");
  record({{"event", "command"}, {"do", what}});
  if (what == "mark") {
    record({{"event", "mark"}, {"name", command.value("name", "")}});
    return;
  }
  if (what == "answer") {
    AddressAnswer answer;
    answer.http_status = command.value("status", 200);
    answer.location = text_of(command, "location");
    answer.never = flag_of(command, "never");
    set_address_answer(text_of(command, "path"), answer);
    return;
  }
  if (what == "script_result") {
    complete_script(command.value("id", 0LL), text_of(command, "json"));
    return;
  }
  if (what == "unreachable") {
    WebView::set_unreachable(text_of(command, "uri"), !command.contains("on") || flag_of(command, "on"));
    return;
  }
  if (what == "outcome") {
    WebView::set_outcome(text_of(command, "uri"),
                         static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(command.value("status", 0)),
                         command.value("http", 0));
    return;
  }
  if (what == "fail_creation") {
    const auto step = command.value("step", "") == "environment" ? CreationStep::kEnvironment
                                                                 : CreationStep::kController;
    refuse_creation(step, command.value("times", 1),
                    static_cast<HRESULT>(command.value("hresult", static_cast<long>(E_FAIL))));
    return;
  }
  WebView* view = WebView::current();
  if (view == nullptr) {
    record({{"event", "command_failed"}, {"do", what}, {"why", "no web view"}});
    return;
  }
  if (what == "message") {
    WebView::PageMessage message;
    if (auto text = command.find("text"); text != command.end() && text->is_string()) {
      message.text = wide(text->get<std::string>());
      message.json = wide(nlohmann::json(text->get<std::string>()).dump());
    } else {
      message.json = wide(command.value("json", nlohmann::json()).dump());
    }
    if (command.contains("source")) message.source = text_of(command, "source");
    if (auto frame = command.find("frame"); frame != command.end()) {
      message.from_frame = frame->is_number_integer() || flag_of(command, "frame");
      if (frame->is_number_integer()) message.frame = frame->get<int>();
    }
    view->page_posts(message);
  } else if (what == "child_frame") {
    view->page_adds_frame(text_of(command, "uri"));
  } else if (what == "navigate") {
    std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> held_fails_with;
    if (auto it = command.find("held_fails_with"); it != command.end() && it->is_number_integer()) {
      held_fails_with = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(it->get<int>());
    }
    view->page_navigates(text_of(command, "uri"), flag_of(command, "user"), flag_of(command, "now"),
                         held_fails_with);
  } else if (what == "hold") {
    view->hold_navigations();
  } else if (what == "release") {
    view->release_navigation(flag_of(command, "now"));
  } else if (what == "new_window") {
    view->page_requests_window(text_of(command, "uri"), flag_of(command, "user"));
  } else if (what == "process_failed") {
    const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(command.value("kind", 1));
    // WebView2.idl, ICoreWebView2Environment5::add_BrowserProcessExited:
    // when the browser process crashes, both events are raised and their
    // order is not guaranteed.
    const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    const bool exit_first = flag_of(command, "exit_first");
    if (browser && exit_first) Environment::browser_process_exited();
    view->process_fails(kind);
    if (browser && !exit_first) Environment::browser_process_exited();
  } else if (what == "hang") {
    view->page_hangs(!command.contains("on") || flag_of(command, "on"));
  } else if (what == "permission") {
    view->page_requests_permission(
        static_cast<COREWEBVIEW2_PERMISSION_KIND>(command.value("kind", 0)),
        flag_of(command, "user"));
  } else if (what == "frame_navigate") {
    view->frame_navigates(text_of(command, "uri"));
  } else if (what == "drop_file") {
    view->file_dropped(text_of(command, "uri"));
  } else {
    record({{"event", "command_failed"}, {"do", what}, {"why", "unknown command"}});
  }
}

void run_line(const std::string& line) {
  auto parsed = nlohmann::json::parse(line, nullptr, false);
  if (parsed.is_discarded()) {
    record({{"event", "command_failed"}, {"why", "not JSON"}, {"line", line}});
    return;
  }
  if (parsed.is_array()) {
    for (const auto& command : parsed) run(command);
  } else {
    run(parsed);
  }
}

}  // namespace

void poll_test_commands() {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"TAVRIN_FAKE_WEBVIEW2_COMMANDS", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return;
  _fseeki64(file, read_offset, SEEK_SET);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    pending_text.append(buffer, got);
    read_offset += static_cast<long long>(got);
  }
  std::fclose(file);
  // Only whole lines: the test may be in the middle of writing one.
  std::size_t end = 0;
  while ((end = pending_text.find('\n')) != std::string::npos) {
    std::string line = pending_text.substr(0, end);
    pending_text.erase(0, end + 1);
    if (!line.empty()) run_line(line);
  }
  if (WebView* view = WebView::current()) view->tick();
}

}  // namespace fake_webview2
