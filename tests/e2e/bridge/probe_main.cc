// The shell with two additions for the bridge's hostile-case tests:
//  - every call that reaches the notification module and is taken by it
//    prints "executed <command> <arguments>" on standard output, so a test
//    can tell that a refused message ran nothing; a notify call titled
//    "slow" is answered from the shared runtime half a second later, the
//    slow command of the batch tests;
//  - a probe script joins the channel's own script world, where it can send
//    raw messages (no key, a wrong key, a forged document, a replay of a
//    recorded call) that no page script could send; the page asks it to
//    through "probe:send" events and gets the answers as "probe:result";
//    "probe:lines" answers with "probe:lines-result": how many lines the
//    message that carried a call titled "slow" had. The calls of the
//    messages of several lines are notify calls titled after the page's
//    request and the line.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "framework/core/runtime.h"
#include "framework/gtk/command_channel.h"
#include "page_services/notification/notification_module.h"
#include "src/start_sequence.h"

namespace {

// Runs in the channel's world after the channel script, in each top-level
// document. Recorded calls are kept in sessionStorage so that they survive
// a reload ("probe:keep" sets aside the last one for "replay").
constexpr char kProbe[] = R"JS(
(() => {
  const handler = window.webkit.messageHandlers[@HANDLER@];
  const proto = Object.getPrototypeOf(handler);
  const post = proto.postMessage;
  let slowLines = 0;
  proto.postMessage = function (text) {
    if (typeof text === "string" && text[96] === "c" && !text.includes("\n")) {
      sessionStorage.setItem("probe:last-call", text);
    }
    if (typeof text === "string" && text.includes('"title":"slow"')) slowLines = text.split("\n").length;
    return post.call(this, text);
  };
  document.addEventListener("probe:lines", () =>
      document.dispatchEvent(new CustomEvent("probe:lines-result", {detail: slowLines})));
  const randomHex = (n) => Array.from(crypto.getRandomValues(new Uint8Array(n / 2)),
                                      (b) => b.toString(16).padStart(2, "0")).join("");
  document.addEventListener("probe:ping", () => document.dispatchEvent(new Event("probe:pong")));
  // Keeps the call recorded last for a later replay.
  document.addEventListener("probe:keep", () =>
      sessionStorage.setItem("probe:kept-call", sessionStorage.getItem("probe:last-call") || ""));
  document.addEventListener("probe:send", (event) => {
    const {id, mode, body} = event.detail;
    const recorded = sessionStorage.getItem("probe:last-call") || "";
    const key = recorded.slice(0, 64);
    const call = (n) => {
      const title = JSON.parse(body).args.options.title;
      return JSON.stringify({cmd: "plugin:notification|notify",
                             args: {options: {title: title + " " + n}}});
    };
    const messages = {
      "no key": () => "c" + body,
      "wrong key": () => "0".repeat(64) + randomHex(32) + "c" + body,
      "key with its last character changed":
          () => key.slice(0, 63) + (key[63] === "0" ? "1" : "0") + randomHex(32) + "c" + body,
      "forged document": () => key + randomHex(32) + "c" + body,
      "forged introduction": () => key + randomHex(32) + "h" + location.href,
      "replay": () => sessionStorage.getItem("probe:kept-call") || "",
      "not text": () => ({key, body}),
      // The page's own document with good and bad lines in one message.
      "batch": () => {
        const own = recorded.slice(0, 96);
        return [own + "c" + call(1),
                "0".repeat(64) + recorded.slice(64, 96) + "c" + call("wrong key"),
                key + randomHex(32) + "c" + call("forged document"),
                own + "x" + call("unknown letter"),
                own + "c{\"cmd\": \"plugin:notification|notify\", \"args\": ",
                own + "c" + call(2)].join("\n");
      },
      // Good lines of the page's own document only.
      "good batch": () => [1, 2, 3].map((n) => recorded.slice(0, 96) + "c" + call(n)).join("\n"),
      // One line more than a message may carry.
      "too many lines": () =>
          Array.from({length: 257}, (_, n) => recorded.slice(0, 96) + "c" + call(n + 1)).join("\n"),
    };
    const settle = (result) =>
        document.dispatchEvent(new CustomEvent("probe:result", {detail: {id, result}}));
    let sent;
    try {
      sent = post.call(handler, messages[mode]());
    } catch (e) {
      settle({ok: false, value: "threw: " + String(e)});
      return;
    }
    sent.then((value) => settle({ok: true, value}), (e) => settle({ok: false, value: String(e)}));
  });
})();
)JS";

// Whether a notify call's options.title is "slow".
bool is_slow(const nlohmann::json* args) {
  if (!args || !args->is_object()) return false;
  auto options = args->find("options");
  if (options == args->end() || !options->is_object()) return false;
  auto title = options->find("title");
  return title != options->end() && title->is_string() && *title == "slow";
}

tavrin::app::ModuleRecord traced_notification_module() {
  auto module = tavrin::page_services::notification_module();
  module.command_handler = [inner = module.command_handler](tavrin::app::Invocation& call) {
    const auto* json = std::get_if<nlohmann::json>(&call.args);
    std::string line = "executed " + call.command + " " + (json ? json->dump() : "<bytes>");
    if (call.command == "notify" && is_slow(json)) {
      tavrin::app::Runtime::shared().post([respond = std::move(call.respond)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        respond(nullptr);
      });
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      return true;
    }
    bool taken = inner(call);
    if (taken) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    return taken;
  };
  return module;
}

void add_probe_to_web_views() {
  std::string source = kProbe;
  std::string handler = std::string("\"") + tavrin::gtk::kChannelHandler + "\"";
  source.replace(source.find("@HANDLER@"), 9, handler);
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_BIN(w->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    WebKitWebView* view = WEBKIT_WEB_VIEW(child);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, tavrin::gtk::kChannelWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    // The first document may have started without the probe.
    webkit_web_view_reload(view);
  }
  g_list_free(windows);
}

}  // namespace

int main(int argc, char** argv) {
  return tavrin::shell::process_entry(
      std::vector<std::string>(argv, argv + argc), [](tavrin::app::AppBuilder& builder) {
        builder.register_module(traced_notification_module());
        builder.set_setup_hook([](const tavrin::app::AppHandle&)
                                   -> std::expected<void, tavrin::app::Error> {
          add_probe_to_web_views();
          return {};
        });
      });
}
