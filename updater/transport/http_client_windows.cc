// The updater's HTTP client on WinHTTP. Certificates are checked by the
// system against the Windows certificate store. Proxy: the proxy
// environment variables first (as the other platforms read them), else the
// Windows Internet Settings of the user.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "updater/transport/http_client.h"
#include "updater/transport/proxy_env.h"
#include "updater/text.h"
#include "framework/win32/wide.h"

namespace tavrin::updater {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

constexpr DWORD kMaxRedirects = 10;
constexpr DWORD kReadBuffer = 64 * 1024;

// The one adapter for WinHTTP's errors: its codes are worded by winhttp.dll.
Error winhttp_error(DWORD code, const url::Url& url) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : L"unknown error";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return Error{ErrorKind::kHttp, cat("request to ", url.href(), " failed: ", win32::to_utf8(text),
                                     " (os error ", static_cast<unsigned long>(code), ")")};
}

Error timed_out_error(const url::Url& url) {
  return Error{ErrorKind::kHttp, cat("request to ", url.href(), " failed: the time limit passed")};
}

std::expected<std::wstring, Error> header_block(const std::vector<Header>& headers) {
  std::wstring block;
  for (const auto& h : headers) {
    if (auto checked = check_request_header(h); !checked) return std::unexpected(checked.error());
    block += win32::to_wide(h.name + ": " + h.value + "\r\n");
  }
  return block;
}

// WinHTTP takes "host[:port]" for every scheme. An "http://" prefix and a
// trailing "/" (how proxy variables are usually written) are dropped:
// Windows accepts them, but other WinHTTP implementations (Wine's) take
// "http" for the host name.
std::wstring winhttp_proxy_text(std::string_view proxy) {
  constexpr std::string_view kHttp = "http://";
  if (equals_ignoring_case(proxy.substr(0, kHttp.size()), kHttp)) proxy.remove_prefix(kHttp.size());
  while (proxy.ends_with('/')) proxy.remove_suffix(1);
  return win32::to_wide(proxy);
}

// NO_PROXY's comma-separated list as WinHTTP's semicolon-separated one.
std::wstring winhttp_bypass_text(std::string_view no_proxy) {
  std::string list;
  for (char c : no_proxy) {
    if (c == ' ' || c == '\t') continue;
    list += c == ',' ? ';' : c;
  }
  return win32::to_wide(list);
}

struct ProxyChoice {
  DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy;
  std::wstring bypass;
};

ProxyChoice choose_proxy(const ProxySetting& setting, const url::Url& url) {
  if (std::holds_alternative<NoProxy>(setting)) return {};
  if (const auto* explicit_proxy = std::get_if<ExplicitProxy>(&setting)) {
    return {WINHTTP_ACCESS_TYPE_NAMED_PROXY, winhttp_proxy_text(explicit_proxy->url), L""};
  }
  const EnvironmentProxy env = proxy_from_environment(url.scheme, process_environment());
  if (!env.proxy.empty()) {
    if (env.no_proxy == "*") return {};
    return {WINHTTP_ACCESS_TYPE_NAMED_PROXY, winhttp_proxy_text(env.proxy),
            winhttp_bypass_text(env.no_proxy)};
  }
  // The user's Internet Settings: ProxyEnable, ProxyServer, ProxyOverride.
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  ProxyChoice choice;
  if (WinHttpGetIEProxyConfigForCurrentUser(&ie)) {
    if (ie.lpszProxy != nullptr && *ie.lpszProxy != L'\0') {
      choice = {WINHTTP_ACCESS_TYPE_NAMED_PROXY, ie.lpszProxy,
                ie.lpszProxyBypass ? ie.lpszProxyBypass : L""};
    }
    for (wchar_t* text : {ie.lpszAutoConfigUrl, ie.lpszProxy, ie.lpszProxyBypass}) {
      if (text != nullptr) GlobalFree(text);
    }
  }
  return choice;
}

std::optional<std::uint64_t> plain_decimal(std::wstring_view text) {
  if (text.empty() || !std::ranges::all_of(text, [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
    return std::nullopt;
  }
  const std::string narrow = win32::to_utf8(text);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  if (ec != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
  return value;
}

std::wstring query_text(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpClientOptions options) : options_(std::move(options)) {}

  std::expected<ResponseHead, Error> get(const url::Url& url, const std::vector<Header>& headers,
                                         const HeadHandler& on_head,
                                         const ChunkHandler& on_chunk) override {
    if (url.scheme != "http" && url.scheme != "https") {
      return std::unexpected(Error{ErrorKind::kHttp, cat("request to ", url.href(),
                                                         " failed: unsupported scheme")});
    }
    auto block = header_block(headers);
    if (!block) return std::unexpected(block.error());
    const auto started = Clock::now();
    auto fail = [&](DWORD code) { return std::unexpected(winhttp_error(code, url)); };

    const ProxyChoice proxy = choose_proxy(options_.proxy, url);
    Internet session(WinHttpOpen(win32::to_wide(options_.user_agent).c_str(), proxy.access,
                                 proxy.proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.proxy.c_str(),
                                 proxy.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : proxy.bypass.c_str(),
                                 0));
    if (!session) return fail(GetLastError());
    // Stalls: no step (resolving, connecting, sending, each wait for data)
    // may take longer than the stall time-out.
    const int stall = static_cast<int>(std::min<long long>(options_.stall_timeout.count(), INT_MAX));
    WinHttpSetTimeouts(session.get(), stall, stall, stall, stall);
    DWORD redirects = kMaxRedirects;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                     sizeof redirects);
    // Never from https to http; WinHTTP's default, stated.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

    const bool secure = url.scheme == "https";
    const INTERNET_PORT port = url.port ? *url.port : (secure ? 443 : 80);
    std::string host = url.hostname();
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    Internet connection(WinHttpConnect(session.get(), win32::to_wide(host).c_str(), port, 0));
    if (!connection) return fail(GetLastError());
    const std::wstring target = win32::to_wide(url.pathname() + url.search());
    Internet request(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return fail(GetLastError());
    if (secure && (options_.accept_invalid_certs || options_.accept_invalid_hostnames)) {
      DWORD flags = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
      if (options_.accept_invalid_certs) {
        flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                 SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      }
      WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }
    if (!block->empty() &&
        !WinHttpAddRequestHeaders(request.get(), block->c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return fail(GetLastError());
    }
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_WINHTTP_TIMEOUT) return std::unexpected(stalled_error(options_.stall_timeout, url));
      return fail(code);
    }

    ResponseHead head;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return fail(GetLastError());
    }
    head.status = static_cast<int>(status);
    head.reason = std::string(reason_phrase(head.status));
    if (head.reason.empty()) head.reason = win32::to_utf8(query_text(request.get(), WINHTTP_QUERY_STATUS_TEXT));
    // A transfer-coded body is framed by its coding; a length beside it
    // says nothing about the body.
    if (query_text(request.get(), WINHTTP_QUERY_TRANSFER_ENCODING).empty()) {
      head.content_length = plain_decimal(query_text(request.get(), WINHTTP_QUERY_CONTENT_LENGTH));
    }

    auto action = on_head(head);
    if (!action) return std::unexpected(std::move(action.error()));
    if (*action == BodyAction::kSkip) return head;

    std::vector<std::uint8_t> buffer(kReadBuffer);
    for (;;) {
      if (options_.timeout && Clock::now() - started >= *options_.timeout) {
        return std::unexpected(timed_out_error(url));
      }
      DWORD read = 0;
      if (!WinHttpReadData(request.get(), buffer.data(), kReadBuffer, &read)) {
        const DWORD code = GetLastError();
        if (code == ERROR_WINHTTP_TIMEOUT) return std::unexpected(stalled_error(options_.stall_timeout, url));
        return fail(code);
      }
      if (read == 0) break;
      auto ok = on_chunk(std::span<const std::uint8_t>(buffer.data(), read));
      if (!ok) return std::unexpected(std::move(ok.error()));
    }
    return head;
  }

 private:
  HttpClientOptions options_;
};

}  // namespace

std::expected<std::unique_ptr<HttpClient>, Error> make_http_client(HttpClientOptions options) {
  return std::make_unique<WinHttpClient>(std::move(options));
}

}  // namespace tavrin::updater
