// The HTTP client on libcurl. Every libcurl setting that matters is set
// explicitly on the handle (proxy and exemptions included), so libcurl's
// own reading of the environment never applies.
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "updater/transport/http_client.h"
#include "updater/transport/proxy_env.h"
#include "updater/text.h"

namespace tavrin::updater {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Bodies arrive in pieces of up to this size: fewer calls for large ones.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr long kMaxRedirects = 10;

bool curl_ready() {
  // Once per process, before the first handle; never undone, since other
  // threads may still use libcurl at exit.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// The one adapter for libcurl's errors.
Error curl_error(CURLcode code, const char* detail, const url::Url& url) {
  std::string message = cat("request to ", url.href(), " failed: ", curl_easy_strerror(code));
  if (detail != nullptr && *detail != '\0') message += cat(" (", detail, ")");
  return Error{ErrorKind::kHttp, std::move(message)};
}

std::expected<HeaderList, Error> header_list(const std::vector<Header>& headers) {
  HeaderList list;
  for (const auto& h : headers) {
    if (auto checked = check_request_header(h); !checked) return std::unexpected(checked.error());
    // "Name;" is libcurl's way to send a header with an empty value.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
      return std::unexpected(Error{ErrorKind::kHttp, "out of memory for request headers"});
    (void)list.release();
    list.reset(grown);
  }
  return list;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// What one request's callbacks share.
struct Transfer {
  Transfer(CURL* h, const HeadHandler& head_handler, const ChunkHandler& chunk_handler,
           std::chrono::milliseconds stall_timeout)
      : handle(h), on_head(head_handler), on_chunk(chunk_handler), stall(stall_timeout) {}

  CURL* handle;
  const HeadHandler& on_head;
  const ChunkHandler& on_chunk;
  std::chrono::milliseconds stall;

  std::optional<Error> failure;  // from a handler, ends the transfer
  std::optional<ResponseHead> head;
  bool skip_body = false;
  // The latest status line and Content-Length (redirects bring several).
  int line_status = 0;
  std::string line_reason;
  std::optional<std::uint64_t> content_length;
  bool transfer_coded = false;

  Clock::time_point last_activity = Clock::now();
  curl_off_t seen_down = 0, seen_up = 0;
  bool connected = false;
  bool stalled = false;

  void moved() { last_activity = Clock::now(); }

  // The head of the final response, once its body starts or the transfer ends.
  bool deliver_head() {
    if (head) return !failure;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    ResponseHead h;
    h.status = static_cast<int>(status);
    h.reason = std::string(reason_phrase(h.status));
    if (h.reason.empty() && line_status == h.status) h.reason = line_reason;
    if (!transfer_coded) h.content_length = content_length;
    head = h;
    auto action = on_head(*head);
    if (!action) {
      failure = std::move(action.error());
      return false;
    }
    skip_body = *action == BodyAction::kSkip;
    return !skip_body;
  }
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.moved();
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found", "HTTP/2 404"
    t.content_length.reset();
    t.transfer_coded = false;
    std::string_view rest =
        line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
    int status = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
    t.line_status = ec == std::errc() ? status : 0;
    t.line_reason = std::string(trim(std::string_view(end, rest.data() + rest.size() - end)));
    return size * count;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos &&
      equals_ignoring_case(line.substr(0, colon), "transfer-encoding")) {
    t.transfer_coded = true;
  }
  if (colon != std::string_view::npos &&
      equals_ignoring_case(line.substr(0, colon), "content-length")) {
    const std::string_view value = trim(line.substr(colon + 1));
    std::uint64_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size() && !value.empty() &&
        std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
      t.content_length = length;
    } else {
      t.content_length.reset();
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.moved();
  if (!t.deliver_head()) return 0;  // skipped or failed: ends the transfer
  auto ok = t.on_chunk(std::span(reinterpret_cast<const std::uint8_t*>(data), size * count));
  if (!ok) {
    t.failure = std::move(ok.error());
    return 0;
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  if (down != t.seen_down || up != t.seen_up) {
    t.seen_down = down;
    t.seen_up = up;
    t.moved();
  }
  if (Clock::now() - t.last_activity >= t.stall) {
    t.stalled = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

int on_connected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.connected = true;
  t.moved();
  return CURL_PREREQFUNC_OK;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpClientOptions options) : options_(std::move(options)) {}

  std::expected<ResponseHead, Error> get(const url::Url& url, const std::vector<Header>& headers,
                                         const HeadHandler& on_head,
                                         const ChunkHandler& on_chunk) override {
    EasyHandle handle(curl_easy_init());
    if (!handle)
      return std::unexpected(Error{ErrorKind::kHttp, "could not create an HTTP request"});
    auto list = header_list(headers);
    if (!list) return std::unexpected(list.error());

    Transfer transfer(handle.get(), on_head, on_chunk, options_.stall_timeout);
    char detail[CURL_ERROR_SIZE] = {};
    const std::string href = url.href();
    const auto proxy = proxy_for(url);
    CURL* h = handle.get();

    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
      ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, href.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, detail);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_REDIR_PROTOCOLS_STR, url.scheme == "https" ? "https" : "http,https");
    set(CURLOPT_USERAGENT, options_.user_agent.c_str());
    set(CURLOPT_HTTPHEADER, list->get());
    set(CURLOPT_PROXY, proxy.proxy.c_str());
    set(CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_SSL_VERIFYPEER, options_.accept_invalid_certs ? 0L : 1L);
    set(CURLOPT_SSL_VERIFYHOST,
        options_.accept_invalid_certs || options_.accept_invalid_hostnames ? 0L : 2L);
    if (options_.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout->count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.stall_timeout.count()));
    set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    set(CURLOPT_HEADERFUNCTION, on_header_line);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, on_progress);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_PREREQFUNCTION, on_connected);
    set(CURLOPT_PREREQDATA, &transfer);
    if (!ok) return std::unexpected(Error{ErrorKind::kHttp, "the HTTP client rejected a setting"});

    const auto started = Clock::now();
    const CURLcode code = curl_easy_perform(h);

    if (transfer.failure) return std::unexpected(std::move(*transfer.failure));
    if (transfer.stalled) return std::unexpected(stalled_error(options_.stall_timeout, url));
    if (code == CURLE_OPERATION_TIMEDOUT && !transfer.connected &&
        (!options_.timeout || Clock::now() - started < *options_.timeout)) {
      // The connection phase is bounded by the stall time-out.
      return std::unexpected(stalled_error(options_.stall_timeout, url));
    }
    if (code == CURLE_WRITE_ERROR && transfer.skip_body) return *transfer.head;
    if (code != CURLE_OK) return std::unexpected(curl_error(code, detail, url));
    transfer.deliver_head();
    if (transfer.failure) return std::unexpected(std::move(*transfer.failure));
    return *transfer.head;
  }

 private:
  EnvironmentProxy proxy_for(const url::Url& url) const {
    if (std::holds_alternative<NoProxy>(options_.proxy)) return {};
    if (const auto* given = std::get_if<ExplicitProxy>(&options_.proxy)) return {given->url, ""};
    return proxy_from_environment(url.scheme, process_environment());
  }

  HttpClientOptions options_;
};

}  // namespace

std::expected<std::unique_ptr<HttpClient>, Error> make_http_client(HttpClientOptions options) {
  if (!curl_ready())
    return std::unexpected(Error{ErrorKind::kHttp, "the HTTP client could not be initialised"});
  return std::make_unique<CurlClient>(std::move(options));
}

}  // namespace tavrin::updater
