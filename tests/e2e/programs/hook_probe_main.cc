// The shell with one more module whose window and page hooks print each
// call to standard error as "hook <what> ...", one line each:
//   hook webview-ready <label> / hook window-ready <label>
//   hook navigation <label> <url> / hook page-load <label> started|finished <url>
//   hook event ready|exit-requested|exit
//   hook scheme <url>
// Its navigation hook refuses every URL whose path is /demo/refused-by-hook,
// and it serves the URI scheme "hookprobe:" (a page titled
// "served-by-module"). Its page script, on the start page, tries the refused
// URL once the page has loaded and half a second later asks for
// /demo/report?after-refusal: that request reaches the server only if the
// first navigation never replaced the page. Then it calls a command the
// policy grants the start page, reports the outcome (/demo/report?app-call=),
// opens hookprobe://probe/page, which calls the same command and reports
// its title and the outcome (/demo/report?scheme-call=).
#include <cstdio>
#include <string>

#include "src/start_sequence.h"

namespace app = tavrin::app;

namespace {

void say(const std::string& line) {
  std::fprintf(stderr, "hook %s\n", line.c_str());
  std::fflush(stderr);
}

constexpr const char* kPageScript = R"JS(
(() => {
  const call = () => hostBridge.invoke("plugin:notification|is_permission_granted")
      .then(() => "admitted", (e) => "refused:" + e);
  if (location.pathname === "/app") {
    addEventListener("load", () => {
      location.href = "/demo/refused-by-hook";
      setTimeout(() => { location.href = "/demo/report?after-refusal"; }, 500);
      setTimeout(async () => {
        const outcome = await call();
        await fetch("/demo/report?app-call=" + encodeURIComponent(outcome));
        location.href = "hookprobe://probe/page";
      }, 1000);
    });
  }
  if (location.protocol === "hookprobe:") {
    call().then((outcome) => {
      location.href = "https://workspace.tavrin.test/demo/report?scheme-call=" +
          encodeURIComponent(document.title + " " + outcome);
    });
  }
})();
)JS";

app::ModuleRecord hook_probe() {
  app::ModuleRecord m;
  m.name = "hook-probe";
  m.init_script = kPageScript;
  m.on_webview_ready = [](const app::WindowRef& w) { say("webview-ready " + w.label); };
  m.on_window_ready = [](const app::WindowRef& w) { say("window-ready " + w.label); };
  m.on_navigation = [](const app::WindowRef& w, const tavrin::url::Url& url) {
    say("navigation " + w.label + " " + url.href());
    return url.pathname() != "/demo/refused-by-hook";
  };
  m.on_page_load = [](const app::WindowRef& w, const tavrin::url::Url& url,
                      app::PageLoadEvent event) {
    say("page-load " + w.label + " " +
        (event == app::PageLoadEvent::kStarted ? "started " : "finished ") + url.href());
  };
  m.uri_scheme_handlers.push_back(
      {.scheme = "hookprobe",
       .handle = [](const tavrin::url::Url& url)
           -> std::expected<app::UriSchemeResponse, std::string> {
         say("scheme " + url.href());
         return app::UriSchemeResponse{
             .mime_type = "text/html",
             .body = "<!DOCTYPE html><title>served-by-module</title><p>hookprobe</p>"};
       }});
  m.on_event = [](const app::AppHandle&, app::RunEvent event) {
    switch (event) {
      case app::RunEvent::kReady: say("event ready"); break;
      case app::RunEvent::kExitRequested: say("event exit-requested"); break;
      case app::RunEvent::kExit: say("event exit"); break;
    }
  };
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  return tavrin::shell::process_entry(
      std::vector<std::string>(argv, argv + argc),
      [](app::AppBuilder& builder) { builder.register_module(hook_probe()); });
}
