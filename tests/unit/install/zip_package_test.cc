#include "updater/install/zip_package.h"

#include <sys/stat.h>

#include "tests/unit/install/test_support.h"

namespace tavrin::updater::install {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::make_zip;
using testing::names_in;
using testing::read_bytes;
using testing::ZipEntry;

class ZipPackageTest : public testing::ScratchTest {
 protected:
  std::expected<std::filesystem::path, Error> extract(const Bytes& zip,
                                                      const ExtractionLimits& limits = {}) {
    auto plan = inspect_zip(zip, limits);
    if (!plan) return std::unexpected(plan.error());
    auto dir = PrivateDir::create(temp_, "z-");
    if (!dir) return std::unexpected(dir.error());
    return extract_zip(zip, *plan, *dir, limits);
  }
};

TEST(CheckEntryName, RefusesNamesThatCouldLeaveTheDirectory) {
  const std::vector<std::string> good = {"setup.exe", "a/b/setup.msi", "dir/", "a.b/c..d",
                                         "..hidden", "x..", "...."};
  for (const auto& name : good) EXPECT_TRUE(check_entry_name(name)) << name;
  const std::vector<std::string> bad = {
      "", "/", "/etc/passwd", "//server/x", "../x.exe", "a/../../x.exe", "a/..", "..",
      "../", "a\\..\\x.exe", "..\\x.exe", "C:x.exe", "C:/x.exe", "c:\\x.exe",
      "a.exe:stream", "a//b.exe", "./x.exe", "a/./b.exe", "a/."};
  for (const auto& name : bad) {
    auto checked = check_entry_name(name);
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error().kind, ErrorKind::kUnsafeArchive) << name;
    EXPECT_NE(checked.error().message.find('"' + name + '"'), std::string::npos)
        << checked.error().message;
  }
}

TEST_F(ZipPackageTest, ExtractsEveryEntryAndFindsTheInstaller) {
  struct Case {
    std::vector<ZipEntry> entries;
    std::string installer;
    InstallerFamily family;
  };
  const std::vector<Case> cases = {
      {{{"Tavrin_1.5.0_x64-setup.exe", "MZ nsis"}}, "Tavrin_1.5.0_x64-setup.exe",
       InstallerFamily::kNsis},
      {{{"docs/", ""}, {"docs/readme.txt", "read me"}, {"pkg/Tavrin.MSI", "msi bytes"}},
       "pkg/Tavrin.MSI", InstallerFamily::kMsi},
      {{{"notes.txt", "n"}, {"bin/Setup.Exe", "MZ"}, {"setup.exe.sig", "sig"}},
       "bin/Setup.Exe", InstallerFamily::kNsis},
  };
  for (const auto& c : cases) {
    auto zip = make_zip(root_, c.entries);
    auto plan = inspect_zip(zip);
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->family, c.family);
    auto installer = extract(zip);
    ASSERT_TRUE(installer) << installer.error().message;
    EXPECT_EQ(installer->filename(), std::filesystem::path(c.installer).filename());
    auto dir = installer->parent_path();
    while (dir.parent_path() != temp_) dir = dir.parent_path();
    for (const auto& e : c.entries) {
      if (e.name.ends_with('/')) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / e.name)) << e.name;
      } else {
        EXPECT_EQ(read_bytes(dir / e.name), bytes_of(e.data)) << e.name;
        EXPECT_EQ(testing::mode_of(dir / e.name), 0600u) << e.name;
      }
    }
  }
}

TEST_F(ZipPackageTest, StoredAndDeflatedEntriesGiveTheSameBytes) {
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  for (zip_int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
    auto installer = extract(make_zip(root_, {{"setup.exe", big}}, method));
    ASSERT_TRUE(installer) << installer.error().message;
    EXPECT_EQ(read_bytes(*installer), bytes_of(big));
  }
}

TEST_F(ZipPackageTest, AnArchiveWithoutOneInstallerIsRefused) {
  struct Case {
    std::vector<ZipEntry> entries;
    ErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"readme.txt", "x"}}, ErrorKind::kBinaryNotFound,
       "binary for the current target not found in the archive"},
      {{{"setup.exe/", ""}, {"setup.exe.txt", "x"}, {"exe", "x"}}, ErrorKind::kBinaryNotFound,
       "binary for the current target not found in the archive"},
      {{{"a.exe", "MZ"}, {"b.msi", "msi"}}, ErrorKind::kAmbiguousArchive,
       "the archive holds more than one installer: \"a.exe\", \"b.msi\""},
      {{{"x/setup.exe", "MZ"}, {"y/SETUP.EXE", "MZ"}}, ErrorKind::kAmbiguousArchive,
       "the archive holds more than one installer: \"x/setup.exe\", \"y/SETUP.EXE\""},
  };
  for (const auto& c : cases) {
    auto plan = inspect_zip(make_zip(root_, c.entries));
    ASSERT_FALSE(plan) << c.message;
    EXPECT_EQ(plan.error().kind, c.kind);
    EXPECT_EQ(plan.error().message, c.message);
  }
}

// Renames entries by patching the stored names (libzip will not add the
// same name twice).
Bytes with_names_replaced(Bytes zip, std::string_view from, std::string_view to) {
  for (std::size_t i = 0; i + from.size() <= zip.size(); ++i) {
    if (std::equal(from.begin(), from.end(), zip.begin() + static_cast<std::ptrdiff_t>(i))) {
      std::copy(to.begin(), to.end(), zip.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return zip;
}

TEST_F(ZipPackageTest, HostileEntriesAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::vector<ZipEntry>> cases = {
      {{"setup.exe", "MZ"}, {"../escape.exe", "evil"}},
      {{"setup.exe", "MZ"}, {"a/../../escape.txt", "evil"}},
      {{"setup.exe", "MZ"}, {"/tmp/escape.txt", "evil"}},
      {{"setup.exe", "MZ"}, {"..\\escape.txt", "evil"}},
      {{"setup.exe", "MZ"}, {"C:escape.txt", "evil"}},
      {{"setup.exe", "MZ"}, {"link", "/etc", S_IFLNK | 0777}},
      {{"setup.exe", "MZ"}, {"link.exe", "../outside.exe", S_IFLNK | 0777}},
      {{"setup.exe", "MZ"}, {"fifo", "", S_IFIFO | 0644}},
      {{"a", "file"}, {"a/", ""}, {"setup.exe", "MZ"}},
  };
  for (const auto& entries : cases) {
    auto zip = make_zip(root_, entries);
    auto plan = inspect_zip(zip);
    ASSERT_FALSE(plan) << entries[1].name;
    EXPECT_EQ(plan.error().kind, ErrorKind::kUnsafeArchive) << plan.error().message;
  }
  // A name given twice (libzip itself already refuses it on opening).
  auto twice = inspect_zip(with_names_replaced(
      make_zip(root_, {{"setup.exe", "MZ"}, {"setup.exf", "second"}}), "setup.exf", "setup.exe"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(names_in(root_), (std::set<std::string>{"tmp"}));
  EXPECT_TRUE(names_in(temp_).empty());
}

TEST_F(ZipPackageTest, LimitsBoundWhatAnArchiveMayExpandTo) {
  const std::string zeros(5000, '\0');  // deflates to a few bytes
  auto bomb = make_zip(root_, {{"setup.exe", zeros}, {"pad.bin", zeros}});
  ASSERT_LT(bomb.size(), 1000u);

  auto too_big = inspect_zip(bomb, {.max_total_bytes = 9999, .max_entries = 10});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind, ErrorKind::kUnsafeArchive);
  EXPECT_EQ(too_big.error().message, "refused archive: its entries expand to more than 9999 bytes");
  EXPECT_TRUE(inspect_zip(bomb, {.max_total_bytes = 10000, .max_entries = 10}));

  auto too_many = inspect_zip(bomb, {.max_total_bytes = 1 << 20, .max_entries = 1});
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message, "refused archive: 2 entries, more than the limit of 1");
}

// Patches every recorded uncompressed size of a one-entry stored archive.
void set_declared_size(Bytes& zip, std::uint32_t size) {
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
  };
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4) put32(i + 22);
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2) put32(i + 24);
  }
}

// libzip reads such an entry to its real end; the declared size must bound it.
TEST_F(ZipPackageTest, AnEntryLongerThanItDeclaresIsNotWrittenInFull) {
  for (zip_int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
    auto zip = make_zip(root_, {{"setup.exe", std::string(100000, 'A')}}, method);
    set_declared_size(zip, 10);
    auto installer = extract(zip);
    ASSERT_FALSE(installer);
    EXPECT_EQ(installer.error().message,
              "refused archive entry \"setup.exe\": it holds more data than it declares");
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp_)) {
      if (e.is_regular_file()) {
        EXPECT_LE(e.file_size(), 10u) << e.path();
      }
    }
  }
}

TEST_F(ZipPackageTest, ADamagedArchiveFailsWithLibzipsText) {
  auto zip = make_zip(root_, {{"setup.exe", std::string(5000, 'x')}}, ZIP_CM_STORE);
  zip[zip.size() / 2] ^= 0xFF;  // inside the stored data: the CRC no longer holds
  auto installer = extract(zip);
  ASSERT_FALSE(installer);
  EXPECT_EQ(installer.error().kind, ErrorKind::kZip);
  EXPECT_EQ(installer.error().message, "CRC error");

  Bytes truncated(zip.begin(), zip.begin() + 40);
  auto plan = inspect_zip(truncated);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().kind, ErrorKind::kZip);
  EXPECT_EQ(plan.error().message, "Not a zip archive");
}

}  // namespace
}  // namespace tavrin::updater::install
