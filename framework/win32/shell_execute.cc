#include "framework/win32/shell_execute.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

// The shell's handlers may use COM; each call brings its own apartment
// when the thread has none yet.
class ComScope {
 public:
  ComScope()
      : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED |
                                                            COINIT_DISABLE_OLE1DDE))) {}
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

std::expected<void, app::Error> execute(const wchar_t* verb, const std::wstring& file,
                                        const std::wstring* parameters, int show) {
  ComScope com;
  SetLastError(ERROR_SUCCESS);
  HINSTANCE result = ShellExecuteW(nullptr, verb, file.c_str(),
                                   parameters ? parameters->c_str() : nullptr, nullptr, show);
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return {};
  // The shell's own result codes are coarse; the thread's last error names
  // the cause (no association, cancelled elevation, ...) where it is set.
  const DWORD last = GetLastError();
  return std::unexpected(system_error(last != ERROR_SUCCESS ? last : static_cast<DWORD>(code)));
}

}  // namespace

std::expected<void, app::Error> open_url(const std::string& url,
                                         const std::optional<std::string>& program) {
  if (program) {
    const std::wstring parameters = to_wide(url);
    return execute(nullptr, to_wide(*program), &parameters, SW_SHOWNORMAL);
  }
  return execute(nullptr, to_wide(url), nullptr, SW_SHOWNORMAL);
}

std::expected<void, app::Error> start_installer(const std::string& file,
                                                const std::string& parameters) {
  const std::wstring wide_parameters = to_wide(parameters);
  return execute(L"open", to_wide(file), &wide_parameters, SW_SHOW);
}

}  // namespace tavrin::win32
