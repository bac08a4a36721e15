#include "tests/windows_check/loopback_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <istream>
#include <optional>
#include <list>
#include <thread>

namespace tavrin::windows_check {
namespace {

using asio::ip::tcp;

constexpr const char* kAppPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Check app</title></head>
<body>
<input id="field" autocomplete="off">
<iframe id="frame" src="/frame"></iframe>
</body></html>
)";

constexpr const char* kFramePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Check frame</title></head>
<body>frame</body></html>
)";

struct Answer {
  int status = 200;
  std::string reason = "OK";
  std::string location;
  std::string body;
};

// What a request for `target` (path and query) is answered with; none for
// a request that is never answered.
std::optional<Answer> answer_for(const std::string& target) {
  const std::string path = target.substr(0, target.find('?'));
  if (path == "/hang") return std::nullopt;
  Answer answer;
  if (path == "/app") {
    answer.body = kAppPage;
  } else if (path == "/frame") {
    answer.body = kFramePage;
  } else if (path == "/redirect") {
    answer.status = 302;
    answer.reason = "Found";
    answer.location = "/app?redirected";
  } else {
    answer.status = 404;
    answer.reason = "Not Found";
    answer.body = std::string("<!doctype html><html><head><title>") + kMissingTitle +
                  "</title></head><body>missing</body></html>";
  }
  return answer;
}

std::string response_text(const Answer& answer) {
  std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
  if (!answer.location.empty()) text += "Location: " + answer.location + "\r\n";
  text += "Content-Type: text/html; charset=utf-8\r\n";
  text += "Cache-Control: no-store\r\n";
  text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  return text + answer.body;
}

}  // namespace

struct LoopbackServer::State {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  // Connections held open unanswered, closed when the server stops.
  std::list<std::shared_ptr<tcp::socket>> held;
  std::thread thread;
};

namespace {

asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket, LoopbackServer::State& state) {
  asio::streambuf buffer;
  std::error_code error;
  co_await asio::async_read_until(*socket, buffer, "\r\n\r\n",
                                  asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return;
  std::istream request(&buffer);
  std::string method, target;
  request >> method >> target;
  auto answer = answer_for(target);
  if (!answer) {
    state.held.push_back(socket);
    co_return;
  }
  co_await asio::async_write(*socket, asio::buffer(response_text(*answer)),
                             asio::redirect_error(asio::use_awaitable, error));
  socket->shutdown(tcp::socket::shutdown_both, error);
}

asio::awaitable<void> accept(LoopbackServer::State& state) {
  for (;;) {
    auto socket = std::make_shared<tcp::socket>(state.io);
    std::error_code error;
    co_await state.acceptor.async_accept(*socket, asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      if (!state.acceptor.is_open()) co_return;
      continue;
    }
    asio::co_spawn(state.io, serve(socket, state), asio::detached);
  }
}

}  // namespace

std::expected<std::unique_ptr<LoopbackServer>, app::Error> LoopbackServer::start() {
  std::unique_ptr<LoopbackServer> server(new LoopbackServer);
  server->state_ = std::make_unique<State>();
  State& state = *server->state_;
  std::error_code error;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  state.acceptor.open(endpoint.protocol(), error);
  if (!error) state.acceptor.bind(endpoint, error);
  if (!error) state.acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return std::unexpected(app::Error{"the loopback server could not listen: " + error.message()});
  server->origin_ = "http://127.0.0.1:" + std::to_string(state.acceptor.local_endpoint().port());
  asio::co_spawn(state.io, accept(state), asio::detached);
  state.thread = std::thread([&state] { state.io.run(); });
  return server;
}

void LoopbackServer::stop() {
  if (!state_ || !state_->thread.joinable()) return;
  State& state = *state_;
  asio::post(state.io, [&state] {
    std::error_code ignored;
    state.acceptor.close(ignored);
    for (auto& socket : state.held) socket->close(ignored);
    state.held.clear();
    state.io.stop();
  });
  state.thread.join();
}

LoopbackServer::~LoopbackServer() { stop(); }

}  // namespace tavrin::windows_check
