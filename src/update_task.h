// The update check task: the shell's one background activity. It waits,
// then checks for a newer release, announces it, downloads and verifies
// it, asks the user and installs on consent; then pauses and repeats.
//
// Every step that reaches out (the updater, the dialog, the installer, the
// restart, standard error, the clock) is a seam in UpdateSteps / Sleeper,
// so that the sequencing and the pauses can be driven by tests.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "framework/core/app.h"
#include "page_services/dialog/dialog_request.h"
#include "updater/install/error.h"
#include "updater/download/package_bytes.h"
#include "updater/updater.h"

namespace tavrin::shell {

// The pause between start and the first check. Each program defines it once
// by linking one delay object: the shell links tavrin_first_check_delay
// (15 s, src/first_check_delay.cc); a test-only program may link a shorter
// one of its own, so the shipped program holds no way to shorten it.
extern const std::chrono::seconds kFirstCheckDelay;
inline constexpr std::chrono::seconds kPauseAfterCycle{21600};  // nothing found, or a failure
inline constexpr std::chrono::seconds kPauseAfterLater{86400};

using page_services::dialog::DialogKind;

// A message dialog with the OkCancelCustom button set.
struct DialogQuestion {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::kInfo;
  std::string ok_label;
  std::string cancel_label;
  bool owned_by_main_window = false;
};

// Shows the dialog and blocks until it is answered: true only for the ok
// button; nullopt when the dialog service can no longer answer (the
// application is shutting down).
using Asker = std::function<std::optional<bool>(const DialogQuestion&)>;

// Suspends the task for a duration without holding a thread.
using Sleeper = std::function<asio::awaitable<void>(std::chrono::seconds)>;

struct UpdateSteps {
  // Obtains a fresh updater and checks with it.
  std::function<std::expected<std::optional<updater::Update>, updater::Error>()> check;
  std::function<std::expected<updater::PackageBytes, updater::Error>(const updater::Update&)>
      download;
  Asker ask;
  std::function<std::expected<void, updater::install::Error>(const updater::Update&,
                                                             const updater::PackageBytes&)>
      install;
  std::function<void()> restart;
  // Writes one line to standard error; must never fail.
  std::function<void(const std::string&)> write_line;
};

enum class CycleEnd {
  kNothing,    // no newer release
  kPostponed,  // the user chose "Later"
  kFailed,     // `error` holds the display text
  kTaskOver,   // the dialog service is gone, or a restart was requested
};

struct CycleOutcome {
  CycleEnd end;
  std::string error;
};

// One update cycle; blocks while it talks to the network and the user.
CycleOutcome run_cycle(const UpdateSteps& steps);

// The pause before the next cycle; nullopt when the task ends. Writes the
// failure line for a failed cycle.
std::optional<std::chrono::seconds> finish_cycle(const UpdateSteps& steps,
                                                 const CycleOutcome& outcome);

// The task body: the first-check delay, then cycles and pauses until a
// cycle ends the task.
asio::awaitable<void> update_task(UpdateSteps steps, Sleeper sleep);

// The product's seams.
Sleeper timer_sleeper();  // steady timers on the awaiting coroutine's executor
UpdateSteps steps_for(app::AppHandle app, Asker ask);

// The dialog service's answer to a question; see update_dialog.cc.
Asker dialog_asker(const app::AppHandle& app);

// Spawns the task detached on the shared runtime with a clone of `app`.
void start_update_task(const app::AppHandle& app);

}  // namespace tavrin::shell
