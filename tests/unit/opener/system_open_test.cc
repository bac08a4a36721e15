// This platform's way of opening addresses, with real programs: a program
// gets the url unchanged as its one argument (no shell reads it), and
// failures carry the system's own text.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "page_services/opener/system_open.h"

namespace tavrin::page_services::opener {
namespace {

namespace fs = std::filesystem;

class SystemOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-opener-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A program that writes its argument count and arguments, one a line,
  // to `out`, then renames it into place.
  fs::path recorder(const fs::path& out) {
    const fs::path program = dir_ / "record";
    std::ofstream(program) << "#!/bin/sh\n{ echo \"$#\"; for a; do printf '%s\\n' \"$a\"; done; } > '"
                           << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string()
                           << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }

  // What `path` holds once it exists (empty after 20 s without it).
  static std::string wait_for(const fs::path& path) {
    for (int i = 0; i < 400 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(SystemOpen, AProgramGetsTheUrlAsItsOneArgument) {
  const fs::path out = dir_ / "out";
  const fs::path marker = dir_ / "marker";
  // Everything a shell would act on, and a space.
  const std::string url = "https://a.test/x y?q=1&r=2;touch " + marker.string() + " $(touch " +
                          marker.string() + ") `touch " + marker.string() + "` | > '\"#";
  ASSERT_TRUE(open_with_system(url, recorder(out).string()));
  EXPECT_EQ(wait_for(out), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SystemOpen, FailuresCarryTheSystemsText) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> program;
    std::string expected;  // empty: any non-empty text
  };
  const std::string missing = (dir_ / "no-such-program").string();
  const Case cases[] = {
      {"program not found", "https://a.test/", missing,
       "Failed to execute child process \u201c" + missing + "\u201d (No such file or directory)"},
      {"program not found on the search path", "https://a.test/", "tavrin-no-such-program",
       "Failed to execute child process \u201ctavrin-no-such-program\u201d (No such file or directory)"},
      {"no handler for the scheme", "x-tavrin-unhandled:thing", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = open_with_system(c.url, c.program);
    ASSERT_FALSE(result.has_value());
    if (c.expected.empty()) {
      EXPECT_FALSE(result.error().message.empty());
    } else {
      EXPECT_EQ(result.error().message, c.expected);
    }
  }
}

}  // namespace
}  // namespace tavrin::page_services::opener
