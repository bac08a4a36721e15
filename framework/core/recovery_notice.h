// The notice the window shows while its start page cannot be shown: a
// small self-contained HTML document built into the program. The backend
// loads it as a document of no origin (about:blank), never under the
// failed URL, so the permission policy refuses it every command. Its Retry
// control is a plain link to the start page: it works without scripts and
// without the bridge.
#pragma once

#include <chrono>
#include <string>

#include "framework/core/recovery_policy.h"

namespace tavrin::app {

struct RecoveryNotice {
  std::string product_name;
  RecoveryReason reason = RecoveryReason::kUnreachable;
  // The engine's own words for what failed (may be empty); shown as text.
  std::string detail;
  std::chrono::seconds retry_in{0};
  std::string start_url;
};

// Every text taken from outside (product name, detail, URL) is escaped.
std::string recovery_notice_html(const RecoveryNotice& notice);

// Marks the notice's document, so that tests and tools can tell it apart.
inline constexpr char kRecoveryNoticeId[] = "tavrin-recovery-notice";

}  // namespace tavrin::app
