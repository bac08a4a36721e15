#include "updater/install/replace_executable.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "tests/unit/install/test_support.h"
#include "updater/install/install.h"
#include "updater/install/system_paths.h"

extern char** environ;

namespace tavrin::updater::install {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::mode_of;
using testing::names_in;
using testing::read_bytes;

// Starts `path` with `args`; returns its pid.
pid_t spawn(const std::filesystem::path& path, std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int exit_status_of(const std::filesystem::path& path) {
  pid_t pid = spawn(path, {});
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Two small real programs of this machine that tell themselves apart by
// their exit status, and a third that keeps running.
class ReplaceExecutableTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    old_bytes_ = read_bytes("/bin/true");
    new_bytes_ = read_bytes("/bin/false");
    ASSERT_FALSE(old_bytes_.empty());
    ASSERT_NE(old_bytes_, new_bytes_);
    dir_ = root_ / "bin";
    std::filesystem::create_directory(dir_);
    app_ = dir_ / "tavrin-desktop";
    testing::write_bytes(app_, old_bytes_);
    chmod(app_.c_str(), 0751);
    ASSERT_EQ(exit_status_of(app_), 0);
  }

  // The old file as it was: content, mode, nothing beside it.
  void expect_untouched() {
    EXPECT_EQ(read_bytes(app_), old_bytes_);
    EXPECT_EQ(mode_of(app_), 0751u);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"tavrin-desktop"}));
  }

  Bytes old_bytes_, new_bytes_;
  std::filesystem::path dir_, app_;
};

TEST_F(ReplaceExecutableTest, PutsTheNewProgramInPlaceKeepingTheMode) {
  ASSERT_TRUE(replace_executable(app_, new_bytes_));
  EXPECT_EQ(read_bytes(app_), new_bytes_);
  EXPECT_EQ(mode_of(app_), 0751u);
  EXPECT_EQ(exit_status_of(app_), 1);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"tavrin-desktop"}));
}

TEST_F(ReplaceExecutableTest, ReplacesTheFileBehindALink) {
  auto link = root_ / "tavrin";
  std::filesystem::create_symlink(app_, link);
  ASSERT_TRUE(replace_executable(link, new_bytes_));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_bytes(app_), new_bytes_);
}

TEST_F(ReplaceExecutableTest, ReplacesAProgramWhileItRuns) {
  testing::write_bytes(app_, read_bytes("/bin/sleep"));
  pid_t running = spawn(app_, {"30"});
  ASSERT_GT(running, 0);
  auto replaced = replace_executable(app_, old_bytes_);
  EXPECT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(kill(running, 0), 0);  // the old one still runs
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  EXPECT_EQ(exit_status_of(app_), 0);
}

TEST_F(ReplaceExecutableTest, RefusesAProgramForAnotherMachine) {
  struct Case {
    std::size_t offset;  // in the ELF header
    std::uint8_t value;
  };
  // e_ident class, e_ident byte order, e_machine (two bytes).
  for (auto c : {Case{4, 1}, Case{5, 2}, Case{18, 0xB7}, Case{19, 0x01}}) {
    Bytes foreign = new_bytes_;
    foreign[c.offset] = c.value;
    auto result = replace_executable(app_, foreign);
    ASSERT_FALSE(result) << c.offset;
    EXPECT_EQ(result.error().kind, ErrorKind::kUnsupported);
  }
  auto truncated = replace_executable(app_, Bytes(new_bytes_.begin(), new_bytes_.begin() + 10));
  EXPECT_FALSE(truncated);
  expect_untouched();
}

TEST_F(ReplaceExecutableTest, RefusesWhatIsNotAFileToReplace) {
  auto missing = replace_executable(dir_ / "missing", new_bytes_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code, ENOENT);
  auto directory = replace_executable(dir_, new_bytes_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind, ErrorKind::kUnsupported);
  expect_untouched();
}

TEST_F(ReplaceExecutableTest, AvoidsANameThatIsTaken) {
  auto planted = dir_ / ".tavrin-desktop.update-AAAAAA";
  testing::write_bytes(planted, bytes_of("planted"));
  int calls = 0;
  auto result = replace_executable(app_, new_bytes_, [&] {
    return ++calls == 1 ? std::string("AAAAAA") : std::string("BBBBBB");
  });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read_bytes(planted), bytes_of("planted"));
  EXPECT_EQ(read_bytes(app_), new_bytes_);
  EXPECT_EQ(names_in(dir_),
            (std::set<std::string>{"tavrin-desktop", ".tavrin-desktop.update-AAAAAA"}));
}

TEST_F(ReplaceExecutableTest, AFailedWriteLeavesTheOldProgramAndNoNewFile) {
  // In a child: a file-size limit makes the write fail half-way.
  auto replace_under_limit = [this] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1000;
    setrlimit(RLIMIT_FSIZE, &limit);
    auto result = replace_executable(app_, new_bytes_);
    std::fprintf(stderr, "%s\n", result ? "replaced" : result.error().message.c_str());
    std::exit(result ? 0 : 3);
  };
  EXPECT_EXIT(replace_under_limit(), ::testing::ExitedWithCode(3),
              "File too large \\(os error 27\\)");
  expect_untouched();
}

TEST_F(ReplaceExecutableTest, TheLinuxFormAcceptsOnlyAnExecutableForTheAppImageBundle) {
  struct Case {
    std::string bundle_type;
    Bytes package;
    std::optional<ErrorKind> error;
  };
  const std::vector<Case> cases = {
      {"deb", new_bytes_, ErrorKind::kUnsupported},
      {"unknown", new_bytes_, ErrorKind::kUnsupported},
      {"nsis", bytes_of("MZ installer"), ErrorKind::kUnsupported},
      {"appimage", bytes_of("MZ installer"), ErrorKind::kUnsupported},
      {"appimage", bytes_of("PK\x03\x04zip"), ErrorKind::kUnsupported},
      {"appimage", bytes_of("#!/bin/sh\n"), ErrorKind::kInvalidFormat},
      {"appimage", new_bytes_, std::nullopt},
  };
  for (const auto& c : cases) {
    InstallRequest request;
    request.product_name = "Tavrin";
    request.version = "1.5.0";
    request.bundle_type = c.bundle_type;
    request.executable = app_;
    bool cleaned = false;
    request.before_exit = [&] { cleaned = true; };
    auto result = install(request, c.package);
    EXPECT_FALSE(cleaned);
    if (c.error) {
      ASSERT_FALSE(result) << c.bundle_type;
      EXPECT_EQ(result.error().kind, *c.error) << result.error().message;
      expect_untouched();
    } else {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(read_bytes(app_), new_bytes_);
    }
  }
}

TEST(RunningExecutable, IsTheBundleFileOrThisProcesssProgram) {
  const char* saved = std::getenv("APPIMAGE");
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;

  unsetenv("APPIMAGE");
  auto self = running_executable();
  ASSERT_TRUE(self);
  EXPECT_EQ(*self, std::filesystem::canonical("/proc/self/exe"));
  setenv("APPIMAGE", "relative/Tavrin.AppImage", 1);
  EXPECT_EQ(*running_executable(), *self);
  setenv("APPIMAGE", "/opt/Tavrin.AppImage", 1);
  EXPECT_EQ(*running_executable(), std::filesystem::path("/opt/Tavrin.AppImage"));

  if (old) {
    setenv("APPIMAGE", old->c_str(), 1);
  } else {
    unsetenv("APPIMAGE");
  }
}

}  // namespace
}  // namespace tavrin::updater::install
