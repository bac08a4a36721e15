#include "tests/wine/fake_webview2/addresses.h"

#include <map>

#include "tests/wine/fake_webview2/recorder.h"

namespace fake_webview2 {
namespace {

std::map<std::wstring, AddressAnswer> answers;

// Where the path begins: after "scheme://authority", or npos.
std::size_t path_start(const std::wstring& uri) {
  const std::size_t scheme = uri.find(L"://");
  if (scheme == std::wstring::npos) return std::wstring::npos;
  return uri.find(L'/', scheme + 3);
}

}  // namespace

void set_address_answer(const std::wstring& path, AddressAnswer answer) {
  record({{"event", "address_answer"},
          {"path", utf8(path)},
          {"status", answer.http_status},
          {"location", utf8(answer.location)},
          {"never", answer.never}});
  answers[path] = std::move(answer);
}

std::optional<AddressAnswer> address_answer(const std::wstring& uri) {
  const std::size_t start = path_start(uri);
  if (start == std::wstring::npos) return std::nullopt;
  const std::wstring path = uri.substr(start, uri.find_first_of(L"?#", start) - start);
  auto it = answers.find(path);
  if (it == answers.end()) return std::nullopt;
  return it->second;
}

std::wstring redirect_target(const std::wstring& uri, const std::wstring& location) {
  if (location.empty() || location[0] != L'/') return location;
  const std::size_t start = path_start(uri);
  return (start == std::wstring::npos ? uri : uri.substr(0, start)) + location;
}

}  // namespace fake_webview2
