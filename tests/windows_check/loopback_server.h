// The pages the check program loads, served by itself on 127.0.0.1 (a port
// the system picks), from a thread of its own:
//   /app       the start page: a text field and a same-origin iframe (/frame)
//   /frame     the iframe's page
//   /redirect  302 to /app?redirected
//   /missing   404 with a page of its own (title "Not found")
//   /hang      never answered: the connection stays open until the server
//              stops
// Every other path answers 404 as /missing does. Any thread may read
// origin(); stop() (or the destructor) ends the thread and every
// connection.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "framework/core/error.h"

namespace tavrin::windows_check {

// The title of the page /missing answers with.
inline constexpr const char* kMissingTitle = "Not found";

class LoopbackServer {
 public:
  static std::expected<std::unique_ptr<LoopbackServer>, app::Error> start();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>"
  const std::string& origin() const { return origin_; }
  void stop();

  struct State;

 private:
  LoopbackServer() = default;
  std::string origin_;
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::windows_check
