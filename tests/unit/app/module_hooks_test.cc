#include <gtest/gtest.h>

#include "framework/core/module_hooks.h"

namespace tavrin::app {
namespace {

// A module whose hooks append "<name>:<what>" to `log`; its navigation hook
// refuses URLs whose host is `refused_host`.
ModuleRecord recorder(const std::string& name, std::vector<std::string>& log,
                      std::string refused_host = {}) {
  ModuleRecord m;
  m.name = name;
  m.on_navigation = [&log, name, refused_host](const WindowRef& w, const url::Url& u) {
    log.push_back(name + ":navigation " + w.label + " " + u.href());
    return u.hostname() != refused_host;
  };
  m.on_page_load = [&log, name](const WindowRef& w, const url::Url& u, PageLoadEvent e) {
    log.push_back(name + ":" + (e == PageLoadEvent::kStarted ? "started " : "finished ") +
                  w.label + " " + u.href());
  };
  m.on_window_ready = [&log, name](const WindowRef& w) { log.push_back(name + ":window " + w.label); };
  m.on_webview_ready = [&log, name](const WindowRef& w) {
    log.push_back(name + ":webview " + w.label);
  };
  return m;
}

TEST(ModuleHooks, NavigationAsksInStoreOrderAndStopsAtTheFirstRefusal) {
  struct Case {
    std::string url;
    bool allowed;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases{
      {"https://a.test/x", true,
       {"first:navigation main https://a.test/x", "second:navigation main https://a.test/x",
        "third:navigation main https://a.test/x"}},
      // Refused by the second: the third is never asked.
      {"https://refused.test/", false,
       {"first:navigation main https://refused.test/",
        "second:navigation main https://refused.test/"}},
      // The hook sees the parsed, serialised form.
      {"HTTPS://A.test:443/a/../b", true,
       {"first:navigation main https://a.test/b", "second:navigation main https://a.test/b",
        "third:navigation main https://a.test/b"}},
      // Nothing a hook could read: refused unasked.
      {"https://exa mple.test/", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    ModuleStore store;
    store.add(recorder("first", log));
    store.add(recorder("second", log, "refused.test"));
    store.add(recorder("third", log));
    EXPECT_EQ(navigation_allowed(store, "main", c.url), c.allowed) << c.url;
    EXPECT_EQ(log, c.asked) << c.url;
  }
}

TEST(ModuleHooks, DefaultHooksAllowEveryNavigation) {
  ModuleStore store;
  ModuleRecord plain;
  plain.name = "plain";
  store.add(plain);
  EXPECT_TRUE(navigation_allowed(store, "main", "https://anywhere.test/"));
  EXPECT_TRUE(navigation_allowed(ModuleStore{}, "main", "about:blank"));
  // Defaults do nothing and do not throw.
  notify_page_load(store, "main", "https://anywhere.test/", PageLoadEvent::kStarted);
  notify_window_ready(store, "main");
  notify_webview_ready(store, "main");
}

TEST(ModuleHooks, TellsEveryModuleOfLoadsAndReadiness) {
  std::vector<std::string> log;
  ModuleStore store;
  store.add(recorder("first", log));
  store.add(recorder("second", log));
  notify_webview_ready(store, "main");
  notify_window_ready(store, "main");
  notify_page_load(store, "main", "https://a.test/p", PageLoadEvent::kStarted);
  notify_page_load(store, "main", "https://a.test/p", PageLoadEvent::kFinished);
  notify_page_load(store, "main", "not a url", PageLoadEvent::kFinished);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "first:webview main", "second:webview main", "first:window main",
                     "second:window main", "first:started main https://a.test/p",
                     "second:started main https://a.test/p", "first:finished main https://a.test/p",
                     "second:finished main https://a.test/p"}));
}

}  // namespace
}  // namespace tavrin::app
