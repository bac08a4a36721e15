#include "tests/wine/fake_webview2/test_commands.h"

#include <windows.h>

#include <cstdio>
#include <string>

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
    message.from_frame = flag_of(command, "frame");
    view->page_posts(message);
  } else if (what == "navigate") {
    view->page_navigates(text_of(command, "uri"), flag_of(command, "user"), flag_of(command, "now"));
  } else if (what == "hold") {
    view->hold_navigations();
  } else if (what == "release") {
    view->release_navigation(flag_of(command, "now"));
  } else if (what == "new_window") {
    view->page_requests_window(text_of(command, "uri"), flag_of(command, "user"));
  } else if (what == "process_failed") {
    view->process_fails(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(command.value("kind", 1)));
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
}

}  // namespace fake_webview2
