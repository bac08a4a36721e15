// The Windows form of the private directory: its access list names only
// the user (and the system account, which the installer service needs to
// read an MSI package), is protected from inheritance, and is inherited by
// everything made inside. Nobody else can plant anything there, so paths
// are used directly.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "updater/install/private_dir.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::updater::install {
namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

Error from_win32(DWORD code, Error error = Error{ErrorKind::kIo, {}}) {
  error.os_code = static_cast<int>(code);
  if (error.message.empty()) error.message = win32::system_error(code).message;
  return error;
}

// "D:P(A;OICI;FA;;;<user>)(A;OICI;FA;;;SY)" for the user running us.
std::expected<std::unique_ptr<void, LocalFreer>, DWORD> private_descriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::unexpected(GetLastError());
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<std::byte[]> info(new std::byte[size ? size : 1]);
  BOOL ok = GetTokenInformation(token, TokenUser, info.get(), size, &size);
  DWORD code = GetLastError();
  CloseHandle(token);
  if (!ok) return std::unexpected(code);
  wchar_t* sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.get())->User.Sid, &sid_text)) {
    return std::unexpected(GetLastError());
  }
  std::unique_ptr<void, LocalFreer> sid_owner(sid_text);
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")(A;OICI;FA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return std::unexpected(GetLastError());
  }
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

std::filesystem::path below(const std::filesystem::path& dir, std::string_view relative) {
  return dir / std::filesystem::path(win32::to_wide(relative)).make_preferred();
}

// Makes `dir` unless it exists; an existing one must be a real directory.
std::expected<void, Error> ensure_directory(const std::filesystem::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  DWORD code = GetLastError();
  if (code != ERROR_ALREADY_EXISTS) return std::unexpected(from_win32(code));
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(from_win32(GetLastError()));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return std::unexpected(from_win32(ERROR_DIRECTORY));
  }
  return {};
}

}  // namespace

std::expected<void, Error> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    unsigned int chunk = static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), 1u << 30));
    int n = _write(fd, bytes.data(), chunk);
    if (n < 0) return std::unexpected(Error::from_errno(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, Error> finish_file(UniqueFd file) {
  if (_commit(file.get()) != 0) return std::unexpected(Error::from_errno(errno));
  if (int rc = file.close(); rc != 0) return std::unexpected(Error::from_errno(rc));
  return {};
}

std::expected<PrivateDir, Error> PrivateDir::create(const std::filesystem::path& parent,
                                                    std::string_view prefix,
                                                    const SuffixSource& suffix) {
  if (prefix.find_first_of("/\\:") != std::string_view::npos) {
    return std::unexpected(Error::temp_dir());
  }
  auto descriptor = private_descriptor();
  if (!descriptor) return std::unexpected(from_win32(descriptor.error(), Error::temp_dir()));
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::filesystem::path path = parent / win32::to_wide(std::string(prefix) + suffix());
    // Never opens an existing name, link or not: ERROR_ALREADY_EXISTS.
    if (CreateDirectoryW(path.c_str(), &attributes)) return PrivateDir(UniqueFd(), path);
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) continue;
    return std::unexpected(from_win32(code, Error::temp_dir()));
  }
  return std::unexpected(Error::too_many_temp_files());
}

std::expected<void, Error> PrivateDir::make_directories(std::string_view relative) {
  std::filesystem::path dir = path_;
  while (!relative.empty()) {
    auto slash = relative.find('/');
    std::string_view part = relative.substr(0, slash);
    if (!part.empty()) {
      dir = below(dir, part);
      if (auto made = ensure_directory(dir); !made) return made;
    }
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return {};
}

std::expected<UniqueFd, Error> PrivateDir::create_file(std::string_view relative) {
  auto slash = relative.rfind('/');
  if (slash != std::string_view::npos) {
    if (auto made = make_directories(relative.substr(0, slash)); !made) {
      return std::unexpected(made.error());
    }
  }
  std::filesystem::path file = below(path_, relative);
  UniqueFd fd(_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE));
  if (!fd) return std::unexpected(Error::from_errno(errno));
  return fd;
}

}  // namespace tavrin::updater::install
