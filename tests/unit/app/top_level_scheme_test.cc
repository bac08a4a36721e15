#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/top_level_scheme.h"

namespace tavrin::app {
namespace {

TEST(TopLevelScheme, TheWebAboutAndTheModulesSchemesOnly) {
  const std::vector<std::string> modules{"hookprobe"};
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"https://workspace.example/app", true},
      {"HTTPS://workspace.example/app", true},
      {"http://workspace.example/", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"hookprobe://probe/page", true},
      {"file:///C:/Users/someone/Desktop/report.pdf", false},
      {"file:///home/someone/report.html", false},
      {"data:text/html,<p>hi</p>", false},
      {"blob:https://workspace.example/4c1b0a6e-0000-4000-8000-000000000000", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.com", false},
      {"ms-settings:privacy", false},
      {"hookprobe2://probe/page", false},
      {"hookprob://probe/page", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_top_level_scheme(c.uri, modules), c.allowed) << c.uri;
  }
  EXPECT_FALSE(is_allowed_top_level_scheme("hookprobe://probe/page", {}));
}

}  // namespace
}  // namespace tavrin::app
