#include "src/update_task.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <vector>

#include "framework/core/process.h"

namespace tavrin::shell {
namespace {

using std::chrono::seconds;

// How one cycle's steps answer.
struct CycleScript {
  enum class Check { kFails, kNothing, kUpdate } check = Check::kUpdate;
  bool download_fails = false;
  std::optional<bool> answer;  // nullopt: the dialog service is gone
  bool install_fails = false;
};

// One cycle's script in words (partly designated initializers warn in g++ 12).
CycleScript check_gives(CycleScript::Check check) {
  CycleScript script;
  script.check = check;
  return script;
}
CycleScript download_fails() {
  CycleScript script;
  script.download_fails = true;
  return script;
}
CycleScript answered(std::optional<bool> answer, bool install_fails = false) {
  CycleScript script;
  script.answer = answer;
  script.install_fails = install_fails;
  return script;
}

// Runs the task to its end over `scripts`, one per cycle, recording every
// step and every pause in order. The clock is the test's: a sleep is
// recorded and returns at once.
struct TaskRun {
  std::vector<std::string> events;
  std::vector<DialogQuestion> questions;
  std::vector<std::vector<std::uint8_t>> installed;

  explicit TaskRun(std::vector<CycleScript> scripts,
               std::function<void(const std::string&)> write_line = {}) {
    auto cycle = std::make_shared<std::size_t>(0);
    // The script of the cycle in progress (`cycle` counts the checks).
    auto current = [scripts, cycle]() -> const CycleScript& {
      static const CycleScript gone{};
      if (*cycle == 0 || *cycle > scripts.size()) {
        ADD_FAILURE() << "the task ran more cycles than scripted";
        return gone;
      }
      return scripts[*cycle - 1];
    };
    UpdateSteps steps;
    steps.check = [this, current, cycle]()
        -> std::expected<std::optional<updater::Update>, updater::Error> {
      events.push_back("check");
      ++*cycle;
      const CycleScript& script = current();
      switch (script.check) {
        case CycleScript::Check::kFails:
          return std::unexpected(updater::Error::no_endpoints());
        case CycleScript::Check::kNothing:
          return std::nullopt;
        case CycleScript::Check::kUpdate:
          break;
      }
      updater::Update update;
      update.current_version = "1.4.0";
      update.version = "1.5.0";
      return update;
    };
    steps.download = [this, current, cycle](const updater::Update&)
        -> std::expected<updater::PackageBytes, updater::Error> {
      events.push_back("download");
      if (current().download_fails) {
        return std::unexpected(updater::Error::download_status(404, "Not Found"));
      }
      updater::PackageBytes bytes;
      const std::uint8_t package[] = {0x7f, 'E', 'L', 'F', static_cast<std::uint8_t>(*cycle)};
      EXPECT_TRUE(bytes.append(package));
      return bytes;
    };
    steps.ask = [this, current](const DialogQuestion& question) {
      events.push_back("ask");
      questions.push_back(question);
      return current().answer;
    };
    steps.install = [this, current](const updater::Update&,
                                           const updater::PackageBytes& package)
        -> std::expected<void, updater::install::Error> {
      events.push_back("install");
      installed.emplace_back(package.bytes().begin(), package.bytes().end());
      if (current().install_fails) {
        return std::unexpected(updater::install::Error::invalid_format());
      }
      return {};
    };
    steps.restart = [this] { events.push_back("restart"); };
    steps.write_line = [this, write_line](const std::string& line) {
      events.push_back("line " + line);
      if (write_line) write_line(line);
    };
    Sleeper sleep = [this](seconds duration) -> asio::awaitable<void> {
      events.push_back("sleep " + std::to_string(duration.count()));
      co_return;
    };
    asio::io_context io;
    asio::co_spawn(io, update_task(std::move(steps), std::move(sleep)), asio::detached);
    io.run();
  }
};

const std::string kAnnouncement = "line [tavrin updater] 1.5.0 available (running 1.4.0)";
// A second cycle that ends the task: the dialog service is gone.
const CycleScript kEnd = answered(std::nullopt);
const std::vector<std::string> kEndEvents = {"check", kAnnouncement, "download", "ask"};

struct Case {
  const char* name;
  CycleScript first;
  std::vector<std::string> events;  // after the first-check delay
  bool task_continues;              // whether the kEnd cycle follows
};

TEST(UpdateTask, EachCycleOutcomePrintsItsLinesAndChoosesItsPause) {
  const Case cases[] = {
      {"nothing newer", check_gives(CycleScript::Check::kNothing),
       {"check", "sleep 21600"}, true},
      {"no updater", check_gives(CycleScript::Check::kFails),
       {"check", "line [tavrin updater] Updater does not have any endpoints set.", "sleep 21600"},
       true},
      {"download 404", download_fails(),
       {"check", kAnnouncement, "download",
        "line [tavrin updater] `Download request failed with status: 404 Not Found`",
        "sleep 21600"},
       true},
      {"later", answered(false),
       {"check", kAnnouncement, "download", "ask", "sleep 86400"}, true},
      {"install fails", answered(true, true),
       {"check", kAnnouncement, "download", "ask", "install",
        "line [tavrin updater] " + updater::install::Error::invalid_format().message,
        "sleep 21600"},
       true},
      {"installed", answered(true),
       {"check", kAnnouncement, "download", "ask", "install", "restart"}, false},
      {"dialog service gone", kEnd, kEndEvents, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CycleScript> scripts = {c.first};
    std::vector<std::string> expected = {"sleep 15"};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    if (c.task_continues) {
      scripts.push_back(kEnd);
      expected.insert(expected.end(), kEndEvents.begin(), kEndEvents.end());
    }
    TaskRun run(scripts);
    EXPECT_EQ(run.events, expected);
  }
}

TEST(UpdateTask, AsksTheInstallQuestionAndInstallsThisCyclesDownload) {
  // Two postponed cycles, then consent: every cycle downloads afresh and
  // the installer gets the bytes of the cycle that asked.
  TaskRun run({answered(false), answered(false), answered(true)});
  ASSERT_EQ(run.questions.size(), 3u);
  for (const DialogQuestion& q : run.questions) {
    EXPECT_EQ(q.title, "Update Tavrin");
    EXPECT_EQ(q.message,
              "Tavrin 1.5.0 is ready to install (you have 1.4.0).\n\nTavrin will restart to finish.");
    EXPECT_EQ(q.kind, DialogKind::kInfo);
    EXPECT_EQ(q.ok_label, "Install and restart");
    EXPECT_EQ(q.cancel_label, "Later");
    EXPECT_FALSE(q.owned_by_main_window);
  }
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "download"), 3);
  ASSERT_EQ(run.installed.size(), 1u);
  EXPECT_EQ(run.installed[0], (std::vector<std::uint8_t>{0x7f, 'E', 'L', 'F', 3}));
}

// Runs the task in a child whose standard error is broken by `breaks`,
// writing its lines with the product's writer; the child reports whether
// the task went through all its cycles.
int child_status_with_broken_stderr(void (*breaks)()) {
  pid_t pid = fork();
  if (pid == 0) {
    breaks();
    TaskRun run({check_gives(CycleScript::Check::kFails), download_fails(), kEnd},
            app::write_stderr_line);
    _exit(run.events.size() == 13 && run.events.back() == "ask" ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

TEST(UpdateTask, GoesOnWhenStandardErrorIsMissingOrClosed) {
  void (*const breakers[])() = {
      [] { close(STDERR_FILENO); },
      [] {
        // A pipe nobody reads any more, as the shell sees it (SIGPIPE ignored).
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
      },
  };
  for (auto breaks : breakers) {
    int status = child_status_with_broken_stderr(breaks);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace tavrin::shell
