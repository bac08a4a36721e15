#include "updater/install/install.h"

#include <fstream>
#include <regex>

#include "tests/unit/install/test_support.h"
#include "updater/install/launcher.h"

namespace tavrin::updater::install {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::make_zip;
using testing::mode_of;
using testing::names_in;
using testing::read_bytes;

const Bytes kMsiBytes = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 'm', 's', 'i'};

InstallRequest tavrin_request() {
  InstallRequest r;
  r.product_name = "Tavrin";
  r.version = "1.5.0";
  r.process_args = {"/opt/tavrin/tavrin-desktop"};
  return r;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::filesystem::path& path) {
  const auto bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class InstallTest : public testing::ScratchTest {
 protected:
  // The one directory the installation made in TMPDIR.
  std::filesystem::path only_made_dir() {
    auto names = names_in(temp_);
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::filesystem::path() : temp_ / *names.begin();
  }
};

TEST_F(InstallTest, WritesTheInstallerUnderItsNameInANewPrivateDirectory) {
  struct Case {
    Bytes package;
    InstallerFamily family;
    std::string file_name;
  };
  const std::vector<Case> cases = {
      {bytes_of("MZ\x90 nsis installer"), InstallerFamily::kNsis, "Tavrin-1.5.0-installer.exe"},
      {kMsiBytes, InstallerFamily::kMsi, "Tavrin-1.5.0-installer.msi"},
      {make_zip(root_, {{"readme.txt", "r"}, {"x64/Tavrin_1.5.0_x64_en-US.msi", "msi"}}),
       InstallerFamily::kMsi, "Tavrin_1.5.0_x64_en-US.msi"},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_installer(tavrin_request(), c.package, temp_);
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->family, c.family);
    EXPECT_EQ(prepared->directory.parent_path(), temp_);
    EXPECT_TRUE(std::regex_match(prepared->directory.filename().string(),
                                 std::regex("Tavrin-1\\.5\\.0-updater-[A-Za-z0-9]{6}")));
    EXPECT_EQ(mode_of(prepared->directory), 0700u);
    EXPECT_EQ(prepared->file.filename(), c.file_name);
    EXPECT_EQ(mode_of(prepared->file), 0600u);
    if (c.family == InstallerFamily::kNsis || c.package == kMsiBytes) {
      EXPECT_EQ(prepared->file.parent_path(), prepared->directory);
      EXPECT_EQ(read_bytes(prepared->file), c.package);
    }
  }
  EXPECT_EQ(names_in(temp_).size(), cases.size());
}

TEST_F(InstallTest, RefusedPackagesLeaveNoDirectoryBehind) {
  struct Case {
    Bytes package;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {{'M'}, ErrorKind::kInvalidFormat},
      {bytes_of("#!/bin/sh\n"), ErrorKind::kInvalidFormat},
      {make_zip(root_, {{"readme.txt", "x"}}), ErrorKind::kBinaryNotFound},
      {make_zip(root_, {{"setup.exe", "MZ"}, {"../../escape.exe", "x"}}), ErrorKind::kUnsafeArchive},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_installer(tavrin_request(), c.package, temp_);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, c.kind) << prepared.error().message;
  }
  EXPECT_TRUE(names_in(temp_).empty());
  EXPECT_EQ(names_in(root_), (std::set<std::string>{"tmp"}));
}

TEST_F(InstallTest, CommandPassesTheShellsArgumentsWithoutTheProgramPath) {
  auto request = tavrin_request();
  request.process_args = {"/opt/tavrin/tavrin-desktop", "--mode=a b"};
  PreparedInstaller nsis{InstallerFamily::kNsis, temp_, temp_ / "T-installer.exe"};
  PreparedInstaller msi{InstallerFamily::kMsi, temp_, temp_ / "T-installer.msi"};

  setenv("SYSTEMROOT", "C:\\Windows", 1);
  auto nsis_command = command_for(request, nsis);
  auto msi_command = command_for(request, msi);
  unsetenv("SYSTEMROOT");
  auto msi_without_root = command_for(request, msi);

  ASSERT_TRUE(nsis_command && msi_command && msi_without_root);
  EXPECT_EQ(nsis_command->file, (temp_ / "T-installer.exe").string());
  EXPECT_EQ(nsis_command->parameters(), R"(/P /UPDATE /R /ARGS "--mode=a b")");
  EXPECT_EQ(msi_command->file, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msi_command->parameters(),
            "/i \"" + (temp_ / "T-installer.msi").string() +
                R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--mode=""a b""")");
  EXPECT_EQ(msi_without_root->file, "msiexec.exe");
}

// The whole step in a child process: it must run the clean-up, then start
// the installer, then end with status 0, in that order and nothing after.
TEST_F(InstallTest, CleansUpStartsTheInstallerAndEndsWithStatusZero) {
  // The default "fast" style forks without running SetUp again, so the
  // child writes into this test's TMPDIR.
  auto request = tavrin_request();
  request.process_args = {"/opt/tavrin/tavrin-desktop", "x y"};
  request.before_exit = [] { std::fputs("[clean-up]\n", stderr); };
  Launcher launcher = [](const LaunchCommand& command) -> std::expected<void, Error> {
    std::fprintf(stderr, "[start %s | %s]\n", command.file.c_str(), command.parameters().c_str());
    return {};
  };
  const Bytes package = bytes_of("MZ installer");
  EXPECT_EXIT(
      {
        auto result = run_installer(request, package, launcher);
        std::fprintf(stderr, "[returned %d]\n", result ? 1 : 0);
        std::exit(7);
      },
      ::testing::ExitedWithCode(0),
      "^\\[clean-up\\]\n\\[start [^ ]*/Tavrin-1\\.5\\.0-updater-[A-Za-z0-9]{6}/"
      "Tavrin-1\\.5\\.0-installer\\.exe \\| /P /UPDATE /R /ARGS \"x y\"\\]\n$");

  // The child's files stay for the installer.
  auto dir = only_made_dir();
  EXPECT_EQ(read_bytes(dir / "Tavrin-1.5.0-installer.exe"), package);
}

TEST_F(InstallTest, ALaunchFailureIsReturnedAfterTheCleanUpAndTheFilesStay) {
  // The installer file is not executable here, so this system's launcher
  // fails as the real one does on refusal: with the system's error.
  auto request = tavrin_request();
  int cleanups = 0;
  request.before_exit = [&] { ++cleanups; };
  const Bytes package = bytes_of("MZ not runnable here");

  auto result = run_installer(request, package, launch_installer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::kLaunch);
  EXPECT_EQ(result.error().os_code, EACCES);
  EXPECT_EQ(result.error().message, "Permission denied (os error 13)");
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(read_bytes(only_made_dir() / "Tavrin-1.5.0-installer.exe"), package);
}

// Earlier updates' folders go when the next update starts its installer;
// anything else in the temporary folder stays, and nothing is followed
// through a link.
TEST_F(InstallTest, StartingAnInstallerRemovesOnlyEarlierUpdateFolders) {
  const auto outside = root_ / "outside";
  std::filesystem::create_directory(outside);
  write_text(outside / "keep.txt", "keep");
  const std::vector<std::string> earlier = {"Tavrin-1.4.0-updater-Ab12Cd",
                                            "Tavrin-1.5.0-rc.1-updater-000000"};
  for (const auto& name : earlier) {
    std::filesystem::create_directory(temp_ / name);
    write_text(temp_ / name / "Tavrin-1.4.0-installer.msi", "old");
  }
  // A link inside goes as a link.
  std::filesystem::create_symlink(outside / "keep.txt", temp_ / earlier[1] / "link");
  const std::vector<std::string> others = {
      "Tavrin-1.4.0-updater-Ab12C",  "Tavrin-1.4.0-updater-Ab12Cd7", "Other-1.4.0-updater-Ab12Cd",
      "Tavrin-updater-Ab12Cd",       "Tavrin-1.4.0-updater-Ab_2Cd",  "tavrin-1.4.0-updater-Ab12Cd",
      "Tavrin-1.4.0-updater-Ab12Cd.txt"};
  for (const auto& name : others) {
    std::filesystem::create_directory(temp_ / name);
    write_text(temp_ / name / "keep.txt", "keep");
  }
  // A folder of that name holding a folder: its files go, it stays.
  const std::string nested = "Tavrin-1.3.0-updater-Nested";
  std::filesystem::create_directories(temp_ / nested / "inner");
  write_text(temp_ / nested / "Tavrin-1.3.0-installer.exe", "old");
  // A link of that name: what it leads to is not ours.
  const std::string link = "Tavrin-1.2.0-updater-Link01";
  std::filesystem::create_directory_symlink(outside, temp_ / link);

  auto request = tavrin_request();
  auto result = run_installer(request, bytes_of("MZ installer"), [](const LaunchCommand&) {
    return std::expected<void, Error>(std::unexpected(Error{ErrorKind::kLaunch, "refused"}));
  });
  ASSERT_FALSE(result);

  std::set<std::string> expected(others.begin(), others.end());
  expected.insert({nested, link});
  auto names = names_in(temp_);
  std::string made;
  for (const auto& name : names) {
    if (!expected.contains(name)) made = name;
  }
  EXPECT_TRUE(std::regex_match(made, std::regex("Tavrin-1\\.5\\.0-updater-[A-Za-z0-9]{6}")));
  expected.insert(made);
  EXPECT_EQ(names, expected);
  for (const auto& name : others) EXPECT_EQ(read_text(temp_ / name / "keep.txt"), "keep") << name;
  EXPECT_EQ(names_in(temp_ / nested), (std::set<std::string>{"inner"}));
  EXPECT_EQ(names_in(outside), (std::set<std::string>{"keep.txt"}));
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep");
}

TEST_F(InstallTest, NothingIsCleanedUpWhenThePackageIsRefused) {
  auto request = tavrin_request();
  int cleanups = 0;
  int launches = 0;
  request.before_exit = [&] { ++cleanups; };
  auto result = run_installer(request, bytes_of("?"), [&](const LaunchCommand&) {
    ++launches;
    return std::expected<void, Error>{};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "invalid updater binary format");
  EXPECT_EQ(cleanups, 0);
  EXPECT_EQ(launches, 0);
}

TEST_F(InstallTest, ThisSystemsLauncherStartsTheFileInItsOwnSessionWithoutWaiting) {
  const auto out = root_ / "started";
  LaunchCommand command{"/bin/sh",
                        {"-c",
                         // pid, session id, then each argument between bars
                         "read -r pid c s p g sid rest < /proc/$$/stat; "
                         "{ echo \"$pid $sid\"; printf '|%s' \"$@\"; } > \"$0.part\" && "
                         "mv \"$0.part\" \"$0\"",
                         out.string(), "a b", "", "\"q\""}};
  ASSERT_TRUE(launch_installer(command));
  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i) usleep(10000);
  ASSERT_TRUE(std::filesystem::exists(out));
  std::ifstream in(out);
  std::string pid, sid, args;
  in >> pid >> sid;
  in.ignore();
  std::getline(in, args);
  EXPECT_EQ(pid, sid);  // a session leader: POSIX_SPAWN_SETSID took effect
  EXPECT_EQ(args, "|a b||\"q\"");

  auto missing = launch_installer({(root_ / "missing.exe").string(), {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::kLaunch);
  EXPECT_EQ(missing.error().os_code, ENOENT);
}

}  // namespace
}  // namespace tavrin::updater::install
