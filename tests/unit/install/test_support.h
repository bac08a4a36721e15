// Test helpers: a private scratch folder that is also TMPDIR, file
// reading, and ZIP archives made with libzip, hostile ones included.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin::updater::install::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The whole file in one read (byte-wise iteration of a 40 MB build is slow
// without optimisation); empty when it cannot be opened.
inline Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return ~0u;
  return st.st_mode & 07777;
}

// A fresh folder under /tmp for one test, which TMPDIR names while the
// test runs (the installer's directories go there). Removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/tavrin-install-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    temp_ = root_ / "tmp";
    std::filesystem::create_directory(temp_);
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    setenv("TMPDIR", temp_.c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::error_code ignored;
    // Tests may leave read-only folders behind.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      if (e.is_directory(ignored) && !e.is_symlink(ignored)) {
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_;  // the test's own folder
  std::filesystem::path temp_;  // root_/tmp, also TMPDIR
  std::optional<std::string> old_tmpdir_;
};

struct ZipEntry {
  std::string name;
  std::string data;
  // Unix file type and permission bits for the external attributes; 0
  // leaves libzip's default.
  unsigned unix_mode = 0;
};

// A ZIP archive holding `entries` in order, made by libzip in `scratch`.
inline Bytes make_zip(const std::filesystem::path& scratch, const std::vector<ZipEntry>& entries,
                      zip_int32_t method = ZIP_CM_DEFLATE) {
  const auto path = scratch / "made.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr) << error;
  if (archive == nullptr) return {};
  for (const auto& e : entries) {
    zip_int64_t index;
    if (e.name.ends_with('/')) {
      index = zip_dir_add(archive, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index >= 0) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0);
    }
    EXPECT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
    if (index >= 0 && e.unix_mode != 0) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                       ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(e.unix_mode) << 16);
    }
  }
  EXPECT_EQ(zip_close(archive), 0);
  Bytes bytes = read_bytes(path);
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace tavrin::updater::install::testing
