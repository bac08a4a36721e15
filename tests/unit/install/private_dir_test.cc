#include "updater/install/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "tests/unit/install/test_support.h"

namespace tavrin::updater::install {
namespace {

using testing::bytes_of;
using testing::mode_of;
using testing::names_in;
using testing::read_bytes;

class PrivateDirTest : public testing::ScratchTest {};

// Hands out the given names in turn, then repeats the last; counts calls.
struct ScriptedSuffixes {
  std::vector<std::string> names;
  int calls = 0;
  SuffixSource source() {
    return [this] {
      auto i = std::min<std::size_t>(static_cast<std::size_t>(calls), names.size() - 1);
      ++calls;
      return names[i];
    };
  }
};

TEST(RandomSuffix, IsSixLettersOrDigitsAndVaries) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto s = random_suffix();
    EXPECT_TRUE(std::regex_match(s, std::regex("[A-Za-z0-9]{6}"))) << s;
    seen.insert(s);
  }
  // 62^6 names: 200 draws colliding much would mean a broken source.
  EXPECT_GT(seen.size(), 190u);
}

TEST_F(PrivateDirTest, MakesANewPrivateDirectory) {
  mode_t old_umask = umask(0);  // the mode must not depend on the umask
  auto dir = PrivateDir::create(temp_, "Tavrin-1.5.0-updater-");
  umask(old_umask);
  ASSERT_TRUE(dir) << dir.error().message;
  EXPECT_EQ(dir->path().parent_path(), temp_);
  EXPECT_TRUE(std::regex_match(dir->path().filename().string(),
                               std::regex("Tavrin-1\\.5\\.0-updater-[A-Za-z0-9]{6}")));
  EXPECT_TRUE(std::filesystem::is_directory(dir->path()));
  EXPECT_EQ(mode_of(dir->path()), 0700u);
}

TEST_F(PrivateDirTest, DrawsAgainWhenTheNameIsTakenWithoutFollowingLinks) {
  auto victim = root_ / "victim";
  std::filesystem::create_directory(victim);
  std::filesystem::create_directory_symlink(victim, temp_ / "p-AAAAAA");
  std::filesystem::create_directory(temp_ / "p-BBBBBB");
  ScriptedSuffixes suffixes{{"AAAAAA", "BBBBBB", "CCCCCC"}};

  auto dir = PrivateDir::create(temp_, "p-", suffixes.source());
  ASSERT_TRUE(dir) << dir.error().message;
  EXPECT_EQ(dir->path(), temp_ / "p-CCCCCC");
  EXPECT_EQ(suffixes.calls, 3);
  ASSERT_TRUE(dir->write_file("f.exe", bytes_of("x")));
  EXPECT_TRUE(names_in(victim).empty());
  EXPECT_TRUE(names_in(temp_ / "p-BBBBBB").empty());
}

TEST_F(PrivateDirTest, GivesUpAfterTheLastAttempt) {
  std::filesystem::create_directory(temp_ / "p-AAAAAA");
  ScriptedSuffixes suffixes{{"AAAAAA"}};
  auto dir = PrivateDir::create(temp_, "p-", suffixes.source());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, ErrorKind::kTooManyTempFiles);
  EXPECT_EQ(dir.error().message, "too many temporary files exist");
  EXPECT_EQ(suffixes.calls, kMaxNameAttempts);
}

TEST_F(PrivateDirTest, ReportsADirectoryThatCannotBeMade) {
  struct Case {
    std::filesystem::path parent;
    std::string prefix;
    int os_code;
  };
  testing::write_bytes(root_ / "file", bytes_of("x"));
  const std::vector<Case> cases = {
      {root_ / "missing", "p-", ENOENT},
      {root_ / "file", "p-", ENOTDIR},
      {temp_, "a/b-", 0},
  };
  for (const auto& c : cases) {
    auto dir = PrivateDir::create(c.parent, c.prefix);
    ASSERT_FALSE(dir) << c.parent;
    EXPECT_EQ(dir.error().kind, ErrorKind::kTempDir);
    EXPECT_EQ(dir.error().message, "failed to create temporary directory");
    EXPECT_EQ(dir.error().os_code, c.os_code) << c.parent;
  }
  EXPECT_TRUE(names_in(temp_).empty());
}

TEST_F(PrivateDirTest, WritesFilesPrivatelyAndExclusively) {
  auto dir = PrivateDir::create(temp_, "p-");
  ASSERT_TRUE(dir);
  auto file = dir->write_file("sub/deeper/setup.exe", bytes_of("MZ payload"));
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(*file, dir->path() / "sub/deeper/setup.exe");
  EXPECT_EQ(read_bytes(*file), bytes_of("MZ payload"));
  EXPECT_EQ(mode_of(*file), 0600u);
  EXPECT_EQ(mode_of(dir->path() / "sub"), 0700u);

  auto again = dir->write_file("sub/deeper/setup.exe", bytes_of("other"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().os_code, EEXIST);
  EXPECT_EQ(read_bytes(*file), bytes_of("MZ payload"));
}

TEST_F(PrivateDirTest, NeverWritesThroughAPlantedLink) {
  auto dir = PrivateDir::create(temp_, "p-");
  ASSERT_TRUE(dir);
  auto outside = root_ / "outside";
  std::filesystem::create_directory(outside);
  std::filesystem::create_directory_symlink(outside, dir->path() / "linkdir");
  std::filesystem::create_symlink(outside / "target.exe", dir->path() / "link.exe");

  auto through_dir = dir->write_file("linkdir/x.exe", bytes_of("x"));
  ASSERT_FALSE(through_dir);
  // O_DIRECTORY | O_NOFOLLOW on a link: ENOTDIR on Linux, ELOOP elsewhere.
  EXPECT_TRUE(through_dir.error().os_code == ENOTDIR || through_dir.error().os_code == ELOOP)
      << through_dir.error().message;
  auto through_file = dir->write_file("link.exe", bytes_of("x"));
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().os_code, EEXIST);
  EXPECT_FALSE(dir->make_directories("linkdir/"));
  EXPECT_TRUE(names_in(outside).empty());
}

}  // namespace
}  // namespace tavrin::updater::install
