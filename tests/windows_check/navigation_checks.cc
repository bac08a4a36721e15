// The runtime's navigation events for the pages the loopback server
// answers, as the documented runtime raises them: NavigationStarting,
// SourceChanged, ContentLoading, NavigationCompleted for a load; a second
// NavigationStarting with the same id for a redirect; CONNECTION_ABORTED
// for a navigation a newer one replaced; IsSuccess false with the HTTP
// status for an error answer, whose page is shown.
#include "tests/windows_check/checks.h"

#include <algorithm>

#include "framework/win32/runtime_string.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::windows_check {
namespace {

using Kind = PageEvent::Kind;

std::string describe(const std::vector<PageEvent>& events) {
  std::string text;
  for (const auto& e : events) {
    if (!text.empty()) text += ", ";
    text += kind_name(e.kind);
    if (e.kind == Kind::kStarting) text += "(" + e.uri + (e.redirected ? ", redirected" : "") + ")";
    if (e.kind == Kind::kCompleted) {
      text += e.success ? "(success" : "(failure " + std::to_string(static_cast<int>(e.status));
      text += ", HTTP " + std::to_string(e.http_status) + ")";
    }
  }
  return text.empty() ? "no events" : text;
}

std::optional<UINT64> started_id(const std::vector<PageEvent>& events, const std::string& uri) {
  for (const auto& e : events) {
    if (e.kind == Kind::kStarting && e.uri == uri) return e.navigation;
  }
  return std::nullopt;
}

const PageEvent* completion(const std::vector<PageEvent>& events, UINT64 id) {
  for (const auto& e : events) {
    if (e.kind == Kind::kCompleted && e.navigation == id) return &e;
  }
  return nullptr;
}

// The events of navigation `id`, with the SourceChanged events (which
// carry no id) between its start and its end.
std::vector<PageEvent> events_of(const std::vector<PageEvent>& events, UINT64 id) {
  std::vector<PageEvent> mine;
  bool inside = false;
  for (const auto& e : events) {
    if (e.kind == Kind::kSourceChanged) {
      if (inside) mine.push_back(e);
      continue;
    }
    if (e.kind == Kind::kProcessFailed || e.navigation != id) continue;
    mine.push_back(e);
    inside = e.kind != Kind::kCompleted;
  }
  return mine;
}

CheckResult navigate(CheckContext& context, const std::string& uri) {
  auto webview = context.host.webview();
  if (!webview) return fail("the window has no web view");
  const HRESULT result = webview->Navigate(win32::to_wide(uri).c_str());
  if (FAILED(result)) return fail("Navigate failed: " + win32::hresult_error(result).message);
  return {};
}

// Navigates to `uri` and waits for the navigation's end.
std::expected<UINT64, app::Error> load(CheckContext& context, const std::string& uri) {
  context.events.clear();
  if (auto ok = navigate(context, uri); !ok) return std::unexpected(ok.error());
  std::optional<UINT64> id;
  auto waited = context.events.wait_for(
      [&](const std::vector<PageEvent>& events) {
        id = started_id(events, uri);
        return id && completion(events, *id) != nullptr;
      },
      "end of the navigation to " + uri);
  if (!waited) return std::unexpected(app::Error{waited.error().message + "; seen: " +
                                                 describe(context.events.events())});
  return *id;
}

std::vector<Kind> kinds(const std::vector<PageEvent>& events) {
  std::vector<Kind> result;
  for (const auto& e : events) result.push_back(e.kind);
  return result;
}

CheckResult source_is(CheckContext& context, const std::string& uri) {
  auto webview = context.host.webview();
  const std::string source = webview ? win32::source_of(webview.get()) : "";
  if (source != uri) return fail("the web view shows " + source + ", not " + uri);
  return {};
}

}  // namespace

CheckResult check_navigation_load(CheckContext& context) {
  const std::string uri = context.origin + "/app?load";
  auto id = load(context, uri);
  if (!id) return std::unexpected(id.error());
  const auto mine = events_of(context.events.events(), *id);
  const std::vector<Kind> expected{Kind::kStarting, Kind::kSourceChanged, Kind::kContentLoading,
                                   Kind::kCompleted};
  if (kinds(mine) != expected || !mine.back().success) {
    return fail("events: " + describe(mine));
  }
  return source_is(context, uri);
}

CheckResult check_navigation_redirect(CheckContext& context) {
  const std::string uri = context.origin + "/redirect";
  const std::string target = context.origin + "/app?redirected";
  auto id = load(context, uri);
  if (!id) return std::unexpected(id.error());
  const auto mine = events_of(context.events.events(), *id);
  const std::vector<Kind> expected{Kind::kStarting, Kind::kStarting, Kind::kSourceChanged,
                                   Kind::kContentLoading, Kind::kCompleted};
  if (kinds(mine) != expected || mine[0].redirected || !mine[1].redirected ||
      mine[1].uri != target || !mine.back().success) {
    return fail("events: " + describe(mine));
  }
  return source_is(context, target);
}

CheckResult check_navigation_abort(CheckContext& context) {
  const std::string hanging = context.origin + "/hang";
  const std::string next = context.origin + "/app?after-abort";
  context.events.clear();
  if (auto ok = navigate(context, hanging); !ok) return ok;
  std::optional<UINT64> hang_id;
  auto started = context.events.wait_for(
      [&](const std::vector<PageEvent>& events) {
        hang_id = started_id(events, hanging);
        return hang_id.has_value();
      },
      "start of the navigation to " + hanging);
  if (!started) return std::unexpected(started.error());
  if (auto ok = navigate(context, next); !ok) return ok;
  std::optional<UINT64> next_id;
  auto ended = context.events.wait_for(
      [&](const std::vector<PageEvent>& events) {
        next_id = started_id(events, next);
        return next_id && completion(events, *hang_id) && completion(events, *next_id);
      },
      "end of both navigations");
  const auto& events = context.events.events();
  if (!ended) return fail(ended.error().message + "; seen: " + describe(events));
  const auto hang = events_of(events, *hang_id);
  const PageEvent* aborted = completion(events, *hang_id);
  if (aborted->success || aborted->status != COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED ||
      std::any_of(hang.begin(), hang.end(),
                  [](const PageEvent& e) { return e.kind == Kind::kContentLoading; })) {
    return fail("the replaced navigation: " + describe(hang) + " (expected a failure with "
                "CONNECTION_ABORTED, " +
                std::to_string(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED) + ")");
  }
  if (!completion(events, *next_id)->success) {
    return fail("the newer navigation: " + describe(events_of(events, *next_id)));
  }
  return source_is(context, next);
}

CheckResult check_navigation_not_found(CheckContext& context) {
  const std::string uri = context.origin + "/missing";
  auto id = load(context, uri);
  if (!id) return std::unexpected(id.error());
  const auto mine = events_of(context.events.events(), *id);
  const std::vector<Kind> expected{Kind::kStarting, Kind::kSourceChanged, Kind::kContentLoading,
                                   Kind::kCompleted};
  if (kinds(mine) != expected || mine.back().success || mine.back().http_status != 404) {
    return fail("events: " + describe(mine) + " (expected a failure with HTTP 404)");
  }
  // The server's own page shows, not a notice of the shell's.
  auto title = probe(context, "title", L"document.title");
  if (!title) return std::unexpected(title.error());
  if (*title != kMissingTitle) return fail("the page's title is " + title->dump());
  return source_is(context, uri);
}

}  // namespace tavrin::windows_check
