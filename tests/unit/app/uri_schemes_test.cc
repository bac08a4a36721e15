#include <gtest/gtest.h>

#include "framework/core/uri_schemes.h"

namespace tavrin::app {
namespace {

ModuleRecord serving(std::string name, std::vector<std::string> schemes) {
  ModuleRecord m;
  m.name = name;
  for (auto& scheme : schemes) {
    m.uri_scheme_handlers.push_back(
        {.scheme = scheme,
         .handle = [name](const url::Url& u) -> std::expected<UriSchemeResponse, std::string> {
           if (u.pathname() == "/refused") return std::unexpected("refused by " + name);
           return UriSchemeResponse{.mime_type = "text/plain", .body = name + " " + u.href()};
         }});
  }
  return m;
}

TEST(UriSchemes, WhichSchemesAModuleMayServe) {
  struct Case {
    std::vector<std::string> first, second;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases{
      {{}, {}, ""},
      {{"app-assets", "x+y.z1"}, {"other"}, ""},
      {{"https"}, {}, "module first: URI scheme 'https' has a meaning of its own and cannot be served by a module"},
      {{"file"}, {}, "module first: URI scheme 'file' has a meaning of its own and cannot be served by a module"},
      {{"data"}, {}, "module first: URI scheme 'data' has a meaning of its own and cannot be served by a module"},
      {{"blob"}, {}, "module first: URI scheme 'blob' has a meaning of its own and cannot be served by a module"},
      {{"Assets"}, {}, "module first: URI scheme 'Assets' is not a lower-case URL scheme"},
      {{"1st"}, {}, "module first: URI scheme '1st' is not a lower-case URL scheme"},
      {{"a:b"}, {}, "module first: URI scheme 'a:b' is not a lower-case URL scheme"},
      {{""}, {}, "module first: URI scheme '' is not a lower-case URL scheme"},
      {{"same"}, {"same"}, "module second: URI scheme 'same' is served by another module already"},
  };
  for (const auto& c : cases) {
    ModuleStore store;
    store.add(serving("first", c.first));
    store.add(serving("second", c.second));
    auto schemes = module_uri_schemes(store);
    if (c.error.empty()) {
      ASSERT_TRUE(schemes) << schemes.error().message;
      std::vector<std::string> all = c.first;
      all.insert(all.end(), c.second.begin(), c.second.end());
      EXPECT_EQ(*schemes, all);
    } else {
      ASSERT_FALSE(schemes) << c.error;
      EXPECT_EQ(schemes.error().message, c.error);
    }
  }
}

TEST(UriSchemes, HandlerMissingIsRefused) {
  ModuleStore store;
  ModuleRecord m;
  m.name = "broken";
  m.uri_scheme_handlers.push_back({.scheme = "broken", .handle = {}});
  store.add(m);
  ASSERT_FALSE(module_uri_schemes(store));
  EXPECT_EQ(module_uri_schemes(store).error().message,
            "module broken: URI scheme 'broken' has no handler");
}

TEST(UriSchemes, ServesTheRequestThroughTheModuleOfItsScheme) {
  ModuleStore store;
  store.add(serving("first", {"one"}));
  store.add(serving("second", {"two"}));
  auto answer = serve_uri_scheme(store, "two", "two://host/page?q");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->body, "second two://host/page?q");
  EXPECT_EQ(answer->mime_type, "text/plain");

  EXPECT_EQ(serve_uri_scheme(store, "one", "one://host/refused").error(), "refused by first");
  EXPECT_EQ(serve_uri_scheme(store, "three", "three://host/").error(),
            "no module serves scheme three");
  // The URL must be of the scheme it was asked for.
  EXPECT_EQ(serve_uri_scheme(store, "one", "two://host/").error(), "the URL is not of scheme one");
  EXPECT_FALSE(serve_uri_scheme(store, "one", "one://exa mple/"));
}

}  // namespace
}  // namespace tavrin::app
