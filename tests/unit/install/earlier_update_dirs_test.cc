// The rule for the folders earlier updates left, on this system's own file
// system (run on Linux and under Wine).
#include "updater/install/earlier_update_dirs.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace tavrin::updater::install {
namespace {

TEST(EarlierUpdateDirs, OnlyTheUpdatersOwnNamesOfTheProductMatch) {
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"Tavrin-1.5.0-updater-Ab12Cd", true},
      {"Tavrin-1.5.0-rc.1-updater-000000", true},
      {"Tavrin-x-updater-zzzzzz", true},
      {"Tavrin--updater-Ab12Cd", false},        // no version
      {"Tavrin-updater-Ab12Cd", false},
      {"Tavrin-1.5.0-updater-Ab12C", false},    // five characters
      {"Tavrin-1.5.0-updater-Ab12Cd7", false},  // seven
      {"Tavrin-1.5.0-updater-Ab_2Cd", false},
      {"Tavrin-1.5.0-updater-Ab12Cé", false},
      {"Tavrin-1.5.0-Updater-Ab12Cd", false},
      {"tavrin-1.5.0-updater-Ab12Cd", false},
      {"Tavrinx-1.5.0-updater-Ab12Cd", false},
      {"Other-1.5.0-updater-Ab12Cd", false},
      {"Tavrin-1.5.0-updater-Ab12Cd.txt", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_update_dir_name(c.name, "Tavrin"), c.matches) << c.name;
  }
}

// A link to a directory, made as this system makes one (libstdc++ has no
// create_directory_symlink for Windows).
bool link_directory(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY |
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
#else
  std::error_code ec;
  std::filesystem::create_directory_symlink(target, link, ec);
  return !ec;
#endif
}

class OwnRealDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("tavrin-earlier-dirs-" + std::to_string(random()));
    ASSERT_TRUE(std::filesystem::create_directory(root_));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
};

TEST_F(OwnRealDir, IsADirectoryItselfNotAFile) {
  std::filesystem::create_directory(root_ / "dir");
  std::ofstream(root_ / "file") << "x";
  EXPECT_TRUE(is_own_real_dir(root_ / "dir"));
  EXPECT_FALSE(is_own_real_dir(root_ / "file"));
  EXPECT_FALSE(is_own_real_dir(root_ / "missing"));
}

TEST_F(OwnRealDir, IsNotALinkToADirectory) {
  std::filesystem::create_directory(root_ / "dir");
  if (!link_directory(root_ / "dir", root_ / "link") ||
      !std::filesystem::exists(root_ / "link")) {
    // Wine's CreateSymbolicLinkW answers success and makes nothing; the
    // installers' Wine cases plant links from the Linux side instead.
    GTEST_SKIP() << "this system makes no directory links for a program";
  }
  EXPECT_FALSE(is_own_real_dir(root_ / "link"));
}

}  // namespace
}  // namespace tavrin::updater::install
