// The Linux form of an update between two real builds of the shell: the
// running release and the next one, built from the same sources with
// another version.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <string_view>

#include "tests/unit/install/test_support.h"
#include "updater/install/install.h"

extern char** environ;

namespace tavrin::updater::install {
namespace {

using testing::Bytes;
using testing::mode_of;
using testing::names_in;
using testing::read_bytes;

// Whether `text` stands in `bytes` as one whole run of printable bytes, as
// `strings` would show it. Searches for the text itself: collecting every
// run of a 40 MB debug build takes far longer.
bool has_printable_run(const Bytes& bytes, std::string_view text) {
  auto printable = [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; };
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t at = all.find(text); at != std::string_view::npos; at = all.find(text, at + 1)) {
    std::size_t end = at + text.size();
    if ((at == 0 || !printable(bytes[at - 1])) && (end == bytes.size() || !printable(bytes[end]))) {
      return true;
    }
  }
  return false;
}

class ReleaseInstallTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    running_ = read_bytes(TAVRIN_RUNNING_SHELL);
    next_ = read_bytes(TAVRIN_NEXT_SHELL);
    ASSERT_FALSE(running_.empty()) << TAVRIN_RUNNING_SHELL;
    ASSERT_FALSE(next_.empty()) << TAVRIN_NEXT_SHELL;
    bin_ = root_ / "bin";
    std::filesystem::create_directory(bin_);
    installed_ = bin_ / "tavrin-desktop";
  }

  Bytes running_, next_;
  std::filesystem::path bin_, installed_;
};

TEST_F(ReleaseInstallTest, TheTwoBuildsCarryTheirOwnVersionText) {
  EXPECT_TRUE(has_printable_run(running_, TAVRIN_RUNNING_VERSION));
  EXPECT_FALSE(has_printable_run(running_, TAVRIN_NEXT_VERSION));
  EXPECT_TRUE(has_printable_run(next_, TAVRIN_NEXT_VERSION));
  EXPECT_FALSE(has_printable_run(next_, TAVRIN_RUNNING_VERSION));
}

TEST_F(ReleaseInstallTest, TheInstalledReleaseBecomesTheNextOne) {
  testing::write_bytes(installed_, running_);
  chmod(installed_.c_str(), 0750);

  InstallRequest request;
  request.product_name = "Tavrin";
  request.version = TAVRIN_NEXT_VERSION;
  request.bundle_type = "appimage";
  request.executable = installed_;
  auto result = install(request, next_);
  ASSERT_TRUE(result) << result.error().message;

  EXPECT_EQ(read_bytes(installed_), next_);
  EXPECT_TRUE(has_printable_run(read_bytes(installed_), TAVRIN_NEXT_VERSION));
  EXPECT_EQ(mode_of(installed_), 0750u);
  EXPECT_EQ(names_in(bin_), (std::set<std::string>{"tavrin-desktop"}));
  EXPECT_TRUE(names_in(temp_).empty());
}

TEST_F(ReleaseInstallTest, ARunningProgramReplacesItsOwnFile) {
  // The probe stands in for the running shell: it installs the next
  // release over the file it was started from.
  testing::write_bytes(installed_, read_bytes(TAVRIN_SELF_REPLACE_PROBE));
  chmod(installed_.c_str(), 0755);
  std::string package = TAVRIN_NEXT_SHELL;
  char* argv[] = {const_cast<char*>(installed_.c_str()), package.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, installed_.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(read_bytes(installed_), next_);
  EXPECT_EQ(mode_of(installed_), 0755u);
  EXPECT_EQ(names_in(bin_), (std::set<std::string>{"tavrin-desktop"}));
}

}  // namespace
}  // namespace tavrin::updater::install
