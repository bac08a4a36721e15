// The updater's HTTP client: GET requests over TLS validated against the
// system's certificate store, the system proxy settings, a fixed
// User-Agent. An interface, so that each platform can put its own HTTP
// stack behind it (libcurl here).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "updater/error.h"
#include "standards/url/url.h"

namespace tavrin::updater {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// Which proxy to use: the system's (environment variables), none, or one
// given explicitly ("http://proxy:3128", "socks5://...").
struct SystemProxy {
  bool operator==(const SystemProxy&) const = default;
};
struct NoProxy {
  bool operator==(const NoProxy&) const = default;
};
struct ExplicitProxy {
  std::string url;
  bool operator==(const ExplicitProxy&) const = default;
};
using ProxySetting = std::variant<SystemProxy, NoProxy, ExplicitProxy>;

inline constexpr std::chrono::milliseconds kDefaultStallTimeout = std::chrono::seconds(60);

struct HttpClientOptions {
  std::string user_agent;
  // The whole request, connection to last byte; none: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  ProxySetting proxy = SystemProxy{};
  bool accept_invalid_certs = false;      // any certificate, any host name
  bool accept_invalid_hostnames = false;  // a valid certificate for another name
  // A transfer during which nothing moves for this long, from the first
  // connection attempt on, fails as a transport error.
  std::chrono::milliseconds stall_timeout = kDefaultStallTimeout;
};

struct ResponseHead {
  int status = 0;
  std::string reason;  // the status's reason phrase, "Not Found"
  // "Content-Length" when it holds a plain decimal number and the body is
  // not sent with a transfer coding (which frames it instead: a length
  // beside one says nothing about the body).
  std::optional<std::uint64_t> content_length;
};

enum class BodyAction { kRead, kSkip };

// Called once per response, before any of its body: what to do with the
// body. An error ends the request with that error.
using HeadHandler = std::function<std::expected<BodyAction, Error>(const ResponseHead&)>;
// Called with each piece of the body, in order. An error ends the request
// with that error.
using ChunkHandler = std::function<std::expected<void, Error>(std::span<const std::uint8_t>)>;

// One client serves the requests of one check or one download, one at a
// time, on the caller's thread (requests block).
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // GET `url` with `headers` (sent as given; the client adds User-Agent).
  // Redirects are followed (never from https to http). Returns the head of
  // the final response once its body has been read or skipped; transport
  // failures, time-outs and stalls are ErrorKind::kHttp.
  virtual std::expected<ResponseHead, Error> get(const url::Url& url,
                                                 const std::vector<Header>& headers,
                                                 const HeadHandler& on_head,
                                                 const ChunkHandler& on_chunk) = 0;
};

std::expected<std::unique_ptr<HttpClient>, Error> make_http_client(HttpClientOptions options);

// The standard reason phrase of `status` ("Not Found"), or "" when the
// status has none registered.
std::string_view reason_phrase(int status);

// Whether `headers` hold a header called `name` (case-insensitive).
bool has_header(const std::vector<Header>& headers, std::string_view name);

// A configured request header fit to send: its name an HTTP token, its value
// free of line breaks and NUL; else "invalid request header `<name>`".
std::expected<void, Error> check_request_header(const Header& header);

// A transfer abandoned because no data moved for `stall`.
Error stalled_error(std::chrono::milliseconds stall, const url::Url& url);

}  // namespace tavrin::updater
