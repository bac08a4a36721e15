// tavrin-windows-check.exe: hosts the shell's Win32 binding against the
// WebView2 runtime installed on this machine and checks, unattended, what
// a program can check of it. One line per check ("ok   <check>" or
// "FAIL <check>: <why>"), then "<N> passed, <N> failed"; the status is 0
// only when nothing failed.
//
//   tavrin-windows-check.exe [--skip <check>]... [--list]
//
// --skip leaves a check out (for a machine that lacks what it needs, such
// as a toast platform); --list prints the checks' names.
#include <cstdio>
#include <set>
#include <string>

#include "framework/win32/command_line.h"
#include "tests/windows_check/checks.h"
#include "tests/windows_check/check_host.h"
#include "tests/windows_check/loopback_server.h"
#include "tests/windows_check/page_events.h"

namespace tavrin::windows_check {
namespace {

struct Tally {
  int passed = 0;
  int failed = 0;

  void report(const std::string& name, const CheckResult& result) {
    if (result) {
      ++passed;
      std::printf("ok   %s\n", name.c_str());
    } else {
      ++failed;
      std::printf("FAIL %s: %s\n", name.c_str(), result.error().message.c_str());
    }
    std::fflush(stdout);
  }
};

// The window, the start page loaded in it, and every check in order.
void run_checks(CheckHost& host, const std::string& origin, const std::set<std::string>& skipped,
                Tally& tally) {
  const std::string start_url = origin + "/app";
  std::unique_ptr<PageEvents> events;
  CheckResult opened = host.open_window(start_url);
  if (opened) {
    auto followed = PageEvents::follow(host.webview().get());
    if (followed) {
      events = std::move(*followed);
    } else {
      opened = std::unexpected(followed.error());
    }
  }
  if (opened) {
    opened = events->wait_for(
        [&](const std::vector<PageEvent>& seen) {
          for (const auto& e : seen) {
            if (e.kind != PageEvent::Kind::kCompleted || !e.success) continue;
            for (const auto& s : seen) {
              if (s.kind == PageEvent::Kind::kStarting && s.uri == start_url &&
                  s.navigation == e.navigation) {
                return true;
              }
            }
          }
          return false;
        },
        "start page loaded");
  }
  tally.report("window with the start page", opened);
  for (const auto& check : all_checks()) {
    if (skipped.count(check.name) != 0) {
      std::printf("skip %s\n", check.name);
      continue;
    }
    if (!opened) {
      tally.report(check.name, std::unexpected(app::Error{"no window"}));
      continue;
    }
    CheckContext context{host, *events, origin, start_url};
    tally.report(check.name, check.run(context));
  }
  events.reset();
  host.close_window();
}

int run(const std::vector<std::string>& args) {
  std::set<std::string> skipped;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--list") {
      for (const auto& check : all_checks()) std::printf("%s\n", check.name);
      return 0;
    }
    if (args[i] == "--skip" && i + 1 < args.size()) {
      skipped.insert(args[++i]);
      continue;
    }
    std::fprintf(stderr, "usage: tavrin-windows-check.exe [--skip <check>]... [--list]\n");
    return 2;
  }
  for (const auto& name : skipped) {
    bool known = false;
    for (const auto& check : all_checks()) known = known || name == check.name;
    if (!known) {
      std::fprintf(stderr, "no check is called \"%s\" (--list names them)\n", name.c_str());
      return 2;
    }
  }

  Tally tally;
  auto server = LoopbackServer::start();
  if (!server) {
    tally.report("loopback server", std::unexpected(server.error()));
  } else {
    CheckHost host;
    auto ended = host.backend().run([&]() -> std::expected<void, app::Error> {
      run_checks(host, (*server)->origin(), skipped, tally);
      host.backend().quit(0);
      return {};
    });
    if (!ended) tally.report("event loop", std::unexpected(ended.error()));
    (*server)->stop();
  }
  std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
  std::fflush(stdout);
  return tally.failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tavrin::windows_check

int main() { return tavrin::windows_check::run(tavrin::win32::process_arguments()); }
