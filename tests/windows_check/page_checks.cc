// What the page scripts and the command channel give the start page and
// its same-origin iframe: the shell's page scripts act in the top-level
// document only, and only the top-level document's calls are answered.
#include "tests/windows_check/checks.h"

namespace tavrin::windows_check {
namespace {

// Whether the iframe has loaded, and what the top document and the frame
// have of the shell's scripts.
constexpr const wchar_t* kFrameScripts = LR"JS((() => {
  const frame = document.getElementById("frame");
  const w = frame && frame.contentWindow;
  if (!w || w.location.pathname !== "/frame" || w.document.readyState !== "complete") {
    return {loaded: false};
  }
  const native = (f) => typeof f === "function" &&
      /\[native code\]/.test(Function.prototype.toString.call(f));
  return {
    loaded: true,
    top: typeof window.hostBridge,
    frame: typeof w.hostBridge,
    topNotificationNative: native(window.Notification),
    frameNotificationNative: native(w.Notification),
  };
})())JS";

// Calls the bridge from the top document; the outcome lands in `slot`.
std::wstring top_call(const wchar_t* slot) {
  return std::wstring(LR"JS((() => {
  const slot = ")JS") + slot + LR"JS(";
  window[slot] = null;
  window.hostBridge.invoke("plugin:check|ping", {from: "top"}).then(
      (v) => { window[slot] = {answer: v}; },
      (e) => { window[slot] = {refused: String(e && e.message || e)}; });
  return "sent";
})())JS";
}

// Tries the same from the iframe: with its bridge if it has one, else by
// posting to the runtime as the channel's page end would.
constexpr const wchar_t* kFrameCall = LR"JS((() => {
  window.checkFrameCall = null;
  const w = document.getElementById("frame").contentWindow;
  if (w.hostBridge) {
    w.hostBridge.invoke("plugin:check|ping", {from: "frame"}).then(
        (v) => { window.checkFrameCall = {answer: v}; },
        (e) => { window.checkFrameCall = {refused: String(e && e.message || e)}; });
    return "bridge";
  }
  if (w.chrome && w.chrome.webview) w.chrome.webview.postMessage("plugin:check|ping");
  return "posted";
})())JS";

constexpr const wchar_t* kAnswers =
    L"[window.checkTopCall, window.checkFrameCall, window.checkTopCallAfter]";

}  // namespace

CheckResult check_frame_scripts(CheckContext& context) {
  auto seen = probe_until(
      context, "frame-scripts", kFrameScripts,
      [](const nlohmann::json& r) { return r.is_null() || r.value("loaded", false); },
      "loaded iframe");
  if (!seen) return std::unexpected(seen.error());
  const nlohmann::json& r = *seen;
  if (r.is_null()) return fail("the probe failed in the page");
  if (r.value("top", "") == "undefined") return fail("the top document has no bridge");
  if (r.value("topNotificationNative", true)) {
    return fail("the top document's Notification was not replaced");
  }
  if (r.value("frame", "") != "undefined") {
    return fail("the iframe has the bridge (typeof hostBridge: " + r.value("frame", "") + ")");
  }
  if (!r.value("frameNotificationNative", false)) {
    return fail("the iframe's Notification was replaced");
  }
  return {};
}

CheckResult check_channel_top_only(CheckContext& context) {
  const std::size_t before = context.host.calls().size();
  auto sent = probe(context, "channel-top-call", top_call(L"checkTopCall"));
  if (!sent) return std::unexpected(sent.error());
  auto tried = probe(context, "channel-frame-call", kFrameCall);
  if (!tried) return std::unexpected(tried.error());
  // A second call from the top after the frame's attempt: once it is
  // answered, the attempt before it has been dealt with too.
  auto after = probe(context, "channel-top-call", top_call(L"checkTopCallAfter"));
  if (!after) return std::unexpected(after.error());
  auto answers = probe_until(
      context, "channel-answers", kAnswers,
      [](const nlohmann::json& r) {
        return r.is_array() && r.size() == 3 && !r[0].is_null() && !r[2].is_null();
      },
      "answer to the top document's calls");
  if (!answers) return std::unexpected(answers.error());
  const nlohmann::json pong = {{"answer", "pong"}};
  if ((*answers)[0] != pong || (*answers)[2] != pong) {
    return fail("the top document's calls were answered " + answers->dump());
  }
  if (!(*answers)[1].is_null()) return fail("the iframe's call was answered: " + (*answers)[1].dump());
  const auto& calls = context.host.calls();
  if (calls.size() - before != 2) {
    return fail(std::to_string(calls.size() - before) + " calls reached the host, not 2");
  }
  for (std::size_t i = before; i < calls.size(); ++i) {
    if (calls[i].page_url != context.start_url || calls[i].args != R"({"from":"top"})") {
      return fail("a call reached the host from " + calls[i].page_url + " with " + calls[i].args);
    }
  }
  return {};
}

}  // namespace tavrin::windows_check
