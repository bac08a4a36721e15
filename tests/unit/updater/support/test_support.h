// Helpers shared by the updater's tests: temporary folders, running
// programs, files, and keys and signatures made by the real minisign
// program.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::updater::test {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;  // standard output
};

// Runs `argv` (program path first) with stdin on /dev/null, capturing
// standard output; standard error is passed through.
RunResult run(const std::vector<std::string>& argv);

// A child process that is ended (SIGTERM, then waited for) on destruction.
class Child {
 public:
  // Starts `argv` (program path first) with the current environment.
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() const;

 private:
  int pid_ = -1;
};

// Waits until `path` exists, up to `seconds`; false when it does not.
bool wait_for_file(const fs::path& path, double seconds);

// Sets or unsets environment variables, restoring them on destruction.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);

std::string base64(std::string_view bytes);

// The minisign program the build found (TAVRIN_MINISIGN_PROGRAM), or "".
std::string minisign_program();

// A minisign key pair in `dir`, made by `minisign -G`.
class SigningKey {
 public:
  // Empty error() on success.
  SigningKey(const fs::path& dir, std::string_view name);

  const std::string& error() const { return error_; }
  // What the settings' `pubkey` holds: base64 of the public key file.
  std::string pubkey_base64() const;

  enum class Algorithm { kLegacy, kPrehashed };
  // Signs `file`; the result is what a manifest's `signature` holds: base64
  // of the signature file. No trusted comment given: minisign's own
  // ("timestamp:...\tfile:..."), which names no version.
  std::optional<std::string> sign(const fs::path& file, Algorithm algorithm,
                                  const std::optional<std::string>& trusted_comment) const;

 private:
  fs::path public_key_, secret_key_;
  std::string error_;
};

}  // namespace tavrin::updater::test
