#include <windows.h>
#include <aclapi.h>

#include <memory>

#include "updater/install/earlier_update_dirs.h"

namespace tavrin::updater::install {
namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The token's user, or null.
std::unique_ptr<std::byte[]> token_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  Handle held(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  std::unique_ptr<std::byte[]> info(new std::byte[size]);
  if (!GetTokenInformation(token, TokenUser, info.get(), size, &size)) return nullptr;
  return info;
}

}  // namespace

bool is_own_real_dir(const std::filesystem::path& path) {
  // The entry itself, never what a reparse point leads to.
  HANDLE opened = CreateFileW(path.c_str(), READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  Handle file(opened);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened, &info)) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(opened, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::unique_ptr<void, LocalFreer> held(descriptor);
  auto user = token_user();
  return user && owner && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid);
}

}  // namespace tavrin::updater::install
