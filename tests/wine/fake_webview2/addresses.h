// What the fake's "network" answers for an address: the fake fetches
// nothing, so the test says which paths redirect, which answer an HTTP
// error and which are never answered:
//   {"do": "answer", "path": "/redirect", "status": 302, "location": "/app?x"}
//   {"do": "answer", "path": "/missing", "status": 404}
//   {"do": "answer", "path": "/hang", "never": true}
// A path is matched without the query; every other address answers 200.
// Set before the program starts, the answers apply to its first
// navigation. UI thread only.
#pragma once

#include <optional>
#include <string>

namespace fake_webview2 {

struct AddressAnswer {
  int http_status = 200;
  std::wstring location;  // a redirect's target, absolute or from the root
  bool never = false;
};

void set_address_answer(const std::wstring& path, AddressAnswer answer);

// The answer for `uri`, when the test set one for its path.
std::optional<AddressAnswer> address_answer(const std::wstring& uri);

// `location` taken relative to `uri` (a location from the root keeps the
// scheme and authority of `uri`).
std::wstring redirect_target(const std::wstring& uri, const std::wstring& location);

}  // namespace fake_webview2
