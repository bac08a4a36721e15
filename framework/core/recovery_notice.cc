#include "framework/core/recovery_notice.h"

#include "framework/core/markup_escape.h"

namespace tavrin::app {
namespace {

std::string in_words(std::chrono::seconds delay) {
  auto s = delay.count();
  if (s >= 60 && s % 60 == 0) return s == 60 ? "a minute" : std::to_string(s / 60) + " minutes";
  return s == 1 ? "1 second" : std::to_string(s) + " seconds";
}

constexpr char kStyle[] =
    "body{font:15px/1.5 system-ui,sans-serif;color:#222;background:#fff;margin:0;"
    "display:flex;align-items:center;justify-content:center;min-height:100vh}"
    "main{max-width:32em;padding:2em}h1{font-size:1.4em;margin:0 0 .6em}"
    "p{margin:.4em 0}.detail{color:#666;font-size:.9em;word-break:break-word}"
    "a.retry{display:inline-block;margin-top:1em;padding:.5em 1.4em;border-radius:4px;"
    "background:#2962c9;color:#fff;text-decoration:none}";

}  // namespace

std::string recovery_notice_html(const RecoveryNotice& n) {
  const std::string product = escape_markup(n.product_name);
  std::string headline;
  std::string what;
  if (n.reason == RecoveryReason::kUnreachable) {
    headline = product + " cannot reach the workspace";
    what = "The workspace did not load. The network may be down, or the service may be "
           "unavailable for a moment.";
  } else {
    headline = "The workspace stopped unexpectedly";
    what = "The page's process ended several times in a short while, so " + product +
           " waits a little before loading it again.";
  }
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + product +
      "</title><style>" + kStyle + "</style></head><body><main id=\"" + kRecoveryNoticeId +
      "\"><h1>" + headline + "</h1><p>" + what + "</p>";
  if (!n.detail.empty()) html += "<p class=\"detail\">" + escape_markup(n.detail) + "</p>";
  html += "<p>" + product + " tries again by itself in " + in_words(n.retry_in);
  if (n.reason == RecoveryReason::kUnreachable) html += ", and at once when the network is back";
  html += ".</p><a class=\"retry\" href=\"" + escape_markup(n.start_url) +
          "\">Retry</a></main></body></html>";
  return html;
}

}  // namespace tavrin::app
