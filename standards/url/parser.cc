// The basic URL parser's state machine.
//
// The input is UTF-8. The state machine walks it byte by byte: every state
// either looks at ASCII bytes only or percent-encodes what it appends, and
// every byte of a non-ASCII code point is in every percent-encode set, so
// this is equivalent to walking code points. Ill-formed UTF-8 is first
// replaced by U+FFFD, as decoding the input would do.
#include <unicode/utf8.h>

#include "standards/url/ascii.h"
#include "standards/url/percent_encoding.h"
#include "standards/url/url.h"

namespace tavrin::url {
namespace {

using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::to_ascii_lower;

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

State to_state(StateOverride state) {
  switch (state) {
    case StateOverride::kSchemeStart: return State::kSchemeStart;
    case StateOverride::kHost: return State::kHost;
    case StateOverride::kHostname: return State::kHostname;
    case StateOverride::kPort: return State::kPort;
    case StateOverride::kPathStart: return State::kPathStart;
    case StateOverride::kOpaquePath: return State::kOpaquePath;
    case StateOverride::kQuery: return State::kQuery;
    case StateOverride::kFragment: return State::kFragment;
  }
  return State::kSchemeStart;
}

// ---------------------------------------------------------------------------
// Input preparation

// Replaces ill-formed UTF-8 with U+FFFD (maximal subparts, as the Encoding
// Standard's decoder does). Returns false when `input` is already valid.
bool repair_utf8(std::string_view input, std::string& repaired) {
  if (detail::is_ascii(input)) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const auto length = static_cast<std::int32_t>(input.size());
  bool valid = true;
  for (std::int32_t i = 0; i < length && valid;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    valid = c >= 0;
  }
  if (valid) return false;
  repaired.clear();
  repaired.reserve(input.size() + 8);
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      repaired += "\xEF\xBF\xBD";
    } else {
      repaired.append(input.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Helpers on strings

bool is_single_dot_segment(std::string_view s) {
  return s == "." || detail::equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || detail::equals_ignoring_ascii_case(s, ".%2e") ||
         detail::equals_ignoring_ascii_case(s, "%2e.") ||
         detail::equals_ignoring_ascii_case(s, "%2e%2e");
}

// "Starts with a Windows drive letter".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !detail::is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// ---------------------------------------------------------------------------
// The state machine
//
// States that consume a run of input (authority, host, port, path, opaque
// path, query, fragment) take the whole run in one step instead of one code
// point per step; the result is the same, with less overhead per byte.

class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url,
         std::optional<StateOverride> state_override)
      : input_(input),
        base_(base),
        url_(url),
        has_override_(state_override.has_value()),
        override_(state_override ? to_state(*state_override) : State::kSchemeStart),
        state_(override_),
        special_(url.is_special()) {}

  std::expected<void, ParseError> run();

 private:
  enum class Flow { kContinue, kReturn, kFail };

  // The pointer "before the start": the loop's increment takes it to 0.
  static constexpr std::size_t kBeforeStart = static_cast<std::size_t>(-1);

  bool at_eof() const { return pointer_ >= input_.size(); }
  // The current byte; '\0' at EOF, so callers that care check at_eof().
  char c() const { return at_eof() ? '\0' : input_[pointer_]; }
  bool next_is(char ch) const {
    return pointer_ + 1 < input_.size() && input_[pointer_ + 1] == ch;
  }
  bool is_slash_at(std::size_t i) const {
    return input_[i] == '/' || (special_ && input_[i] == '\\');
  }
  // c is "/", or "\" in a special URL.
  bool is_slash() const { return !at_eof() && is_slash_at(pointer_); }
  // Whether the byte at `i` ends an authority: "/", "?", "#", or "\" in a
  // special URL. (EOF does too.)
  bool ends_authority_at(std::size_t i) const {
    return is_slash_at(i) || input_[i] == '?' || input_[i] == '#';
  }
  bool ends_authority() const { return at_eof() || ends_authority_at(pointer_); }

  std::vector<std::string>& path_list() { return std::get<std::vector<std::string>>(url_.path); }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
  }
  void shorten_path() {
    auto& path = path_list();
    if (url_.scheme == "file" && path.size() == 1 &&
        detail::is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
  // The next step starts at `position` in `state`.
  void resume_at(State state, std::size_t position) {
    state_ = state;
    pointer_ = position - 1;  // wraps to kBeforeStart for 0
  }
  // The next step sees the current byte again, in `state`.
  void reconsume(State state) { resume_at(state, pointer_); }
  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  Flow start_query() {
    url_.query.emplace();
    state_ = State::kQuery;
    return Flow::kContinue;
  }
  Flow start_fragment() {
    url_.fragment.emplace();
    state_ = State::kFragment;
    return Flow::kContinue;
  }
  Flow fail(std::string reason) {
    error_.reason = std::move(reason);
    return Flow::kFail;
  }
  Flow set_host(std::string_view text) {
    auto parsed = parse_host(text, !special_);
    if (!parsed) return fail(std::move(parsed.error().reason));
    url_.host = std::move(*parsed);
    return Flow::kContinue;
  }

  Flow scheme_start();
  Flow scheme();
  Flow no_scheme();
  Flow relative();
  Flow relative_slash();
  Flow authority();
  Flow host();
  Flow port();
  Flow file();
  Flow file_slash();
  Flow file_host();
  Flow path_start();
  Flow path();
  Flow opaque_path();
  Flow query();
  Flow fragment();

  std::string_view input_;
  const Url* base_;
  Url& url_;
  const bool has_override_;
  const State override_;
  State state_;
  bool special_;
  std::size_t pointer_ = 0;
  std::string buffer_;  // scheme letters, or a path segment being built
  ParseError error_;  // set when a step fails
};

std::expected<void, ParseError> Parser::run() {
  for (;; ++pointer_) {
    Flow flow = Flow::kContinue;
    switch (state_) {
      case State::kSchemeStart: flow = scheme_start(); break;
      case State::kScheme: flow = scheme(); break;
      case State::kNoScheme: flow = no_scheme(); break;
      case State::kSpecialRelativeOrAuthority:
        if (c() == '/' && next_is('/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          reconsume(State::kRelative);
        }
        break;
      case State::kPathOrAuthority:
        if (c() == '/') {
          state_ = State::kAuthority;
        } else {
          reconsume(State::kPath);
        }
        break;
      case State::kRelative: flow = relative(); break;
      case State::kRelativeSlash: flow = relative_slash(); break;
      case State::kSpecialAuthoritySlashes:
        if (c() == '/' && next_is('/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          reconsume(State::kSpecialAuthorityIgnoreSlashes);
        }
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        if (at_eof() || (c() != '/' && c() != '\\')) reconsume(State::kAuthority);
        break;
      case State::kAuthority: flow = authority(); break;
      case State::kHost:
      case State::kHostname: flow = host(); break;
      case State::kPort: flow = port(); break;
      case State::kFile: flow = file(); break;
      case State::kFileSlash: flow = file_slash(); break;
      case State::kFileHost: flow = file_host(); break;
      case State::kPathStart: flow = path_start(); break;
      case State::kPath: flow = path(); break;
      case State::kOpaquePath: flow = opaque_path(); break;
      case State::kQuery: flow = query(); break;
      case State::kFragment: flow = fragment(); break;
    }
    if (flow == Flow::kReturn) return {};
    if (flow == Flow::kFail) return std::unexpected(std::move(error_));
    if (pointer_ != kBeforeStart && pointer_ >= input_.size()) return {};
  }
}

Parser::Flow Parser::scheme_start() {
  if (!at_eof() && is_ascii_alpha(c())) {
    buffer_.push_back(to_ascii_lower(c()));
    state_ = State::kScheme;
  } else if (!has_override_) {
    reconsume(State::kNoScheme);
  } else {
    return fail("invalid scheme");
  }
  return Flow::kContinue;
}

Parser::Flow Parser::scheme() {
  if (!at_eof() && (is_ascii_alphanumeric(c()) || c() == '+' || c() == '-' || c() == '.')) {
    buffer_.push_back(to_ascii_lower(c()));
    return Flow::kContinue;
  }
  if (!at_eof() && c() == ':') {
    if (has_override_) {
      // A scheme change may not move a URL between special and not, nor
      // make a file URL out of one with credentials or a port.
      if (special_ != is_special_scheme(buffer_)) return Flow::kReturn;
      if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return Flow::kReturn;
      if (url_.scheme == "file" && url_.host && url_.host->kind == HostKind::kEmpty) {
        return Flow::kReturn;
      }
    }
    set_scheme(std::move(buffer_));
    buffer_.clear();
    if (has_override_) {
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return Flow::kReturn;
    }
    if (url_.scheme == "file") {
      state_ = State::kFile;
    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (next_is('/')) {
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      url_.path = std::string();
      state_ = State::kOpaquePath;
    }
    return Flow::kContinue;
  }
  if (!has_override_) {
    // Not a scheme after all: start over without one.
    buffer_.clear();
    resume_at(State::kNoScheme, 0);
    return Flow::kContinue;
  }
  return fail("invalid scheme");
}

Parser::Flow Parser::no_scheme() {
  const bool is_hash = c() == '#';
  if (base_ == nullptr || (base_->has_opaque_path() && !is_hash)) {
    return fail("missing scheme");
  }
  if (base_->has_opaque_path()) {
    set_scheme(base_->scheme);
    url_.path = base_->path;
    url_.query = base_->query;
    return start_fragment();
  }
  reconsume(base_->scheme != "file" ? State::kRelative : State::kFile);
  return Flow::kContinue;
}

Parser::Flow Parser::relative() {
  set_scheme(base_->scheme);
  if (is_slash()) {
    state_ = State::kRelativeSlash;
    return Flow::kContinue;
  }
  copy_base_authority();
  url_.path = base_->path;
  url_.query = base_->query;
  if (at_eof()) return Flow::kContinue;
  if (c() == '?') return start_query();
  if (c() == '#') return start_fragment();
  url_.query.reset();
  shorten_path();
  reconsume(State::kPath);
  return Flow::kContinue;
}

Parser::Flow Parser::relative_slash() {
  if (special_ && (c() == '/' || c() == '\\')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
  } else if (c() == '/') {
    state_ = State::kAuthority;
  } else {
    copy_base_authority();
    reconsume(State::kPath);
  }
  return Flow::kContinue;
}

Parser::Flow Parser::authority() {
  // The standard reads the authority a code point at a time, turning every
  // "@" but the last into "%40" within the userinfo and splitting username
  // from password at the first ":". That is the same as splitting the
  // authority at its last "@" and percent-encoding the userinfo ("@" and
  // later ":"s are in the userinfo set).
  const std::size_t start = pointer_;
  std::size_t end = start;
  while (end < input_.size() && !ends_authority_at(end)) ++end;
  const std::string_view authority = input_.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  std::size_t host_start = start;
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    append_percent_encoded(url_.username, userinfo.substr(0, colon), PercentEncodeSet::kUserinfo);
    if (colon != std::string_view::npos) {
      append_percent_encoded(url_.password, userinfo.substr(colon + 1),
                             PercentEncodeSet::kUserinfo);
    }
    host_start = start + at + 1;
    if (host_start == end) return fail("missing host");
  }
  resume_at(State::kHost, host_start);
  return Flow::kContinue;
}

Parser::Flow Parser::host() {
  if (has_override_ && url_.scheme == "file") {
    reconsume(State::kFileHost);
    return Flow::kContinue;
  }
  // The host runs to a ":" outside brackets (a port follows) or to the end
  // of the authority.
  const std::size_t start = pointer_;
  std::size_t end = start;
  bool inside_brackets = false;
  for (; end < input_.size(); ++end) {
    const char ch = input_[end];
    if ((ch == ':' && !inside_brackets) || ends_authority_at(end)) break;
    if (ch == '[') inside_brackets = true;
    if (ch == ']') inside_brackets = false;
  }
  const std::string_view text = input_.substr(start, end - start);
  if (end < input_.size() && input_[end] == ':') {
    if (text.empty()) return fail("missing host");
    if (has_override_ && override_ == State::kHostname) return fail("unexpected port");
    if (set_host(text) == Flow::kFail) return Flow::kFail;
    resume_at(State::kPort, end + 1);
    return Flow::kContinue;
  }
  if (special_ && text.empty()) return fail("missing host");
  if (has_override_ && text.empty() && (url_.includes_credentials() || url_.port)) {
    return Flow::kReturn;
  }
  if (set_host(text) == Flow::kFail) return Flow::kFail;
  if (has_override_) return Flow::kReturn;
  resume_at(State::kPathStart, end);
  return Flow::kContinue;
}

Parser::Flow Parser::port() {
  const std::size_t start = pointer_;
  while (!at_eof() && is_ascii_digit(c())) ++pointer_;
  const std::string_view digits = input_.substr(start, pointer_ - start);
  if (!ends_authority() && !has_override_) return fail("invalid port");
  if (!digits.empty()) {
    // Leading zeros are allowed; only the value counts.
    std::uint32_t value = 0;
    for (char digit : digits) {
      value = value * 10 + static_cast<std::uint32_t>(digit - '0');
      if (value > 0xFFFF) return fail("port out of range");
    }
    const auto port = static_cast<std::uint16_t>(value);
    if (default_port(url_.scheme) == port) {
      url_.port.reset();
    } else {
      url_.port = port;
    }
    if (has_override_) return Flow::kReturn;
  }
  if (has_override_) return fail("invalid port");
  reconsume(State::kPathStart);
  return Flow::kContinue;
}

Parser::Flow Parser::file() {
  set_scheme("file");
  url_.host = Host{};
  if (c() == '/' || c() == '\\') {
    state_ = State::kFileSlash;
    return Flow::kContinue;
  }
  if (base_ == nullptr || base_->scheme != "file") {
    reconsume(State::kPath);
    return Flow::kContinue;
  }
  url_.host = base_->host;
  url_.path = base_->path;
  url_.query = base_->query;
  if (at_eof()) return Flow::kContinue;
  if (c() == '?') return start_query();
  if (c() == '#') return start_fragment();
  url_.query.reset();
  if (!starts_with_windows_drive_letter(input_.substr(pointer_))) {
    shorten_path();
  } else {
    path_list().clear();  // a drive letter replaces the base's whole path
  }
  reconsume(State::kPath);
  return Flow::kContinue;
}

Parser::Flow Parser::file_slash() {
  if (c() == '/' || c() == '\\') {
    state_ = State::kFileHost;
    return Flow::kContinue;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    // A path without a drive letter stays on the base's drive.
    const auto* base_path = std::get_if<std::vector<std::string>>(&base_->path);
    if (!starts_with_windows_drive_letter(input_.substr(std::min(pointer_, input_.size()))) &&
        base_path != nullptr && !base_path->empty() &&
        detail::is_normalized_windows_drive_letter(base_path->front())) {
      path_list().push_back(base_path->front());
    }
  }
  reconsume(State::kPath);
  return Flow::kContinue;
}

Parser::Flow Parser::file_host() {
  const std::size_t start = pointer_;
  std::size_t end = start;
  while (end < input_.size() && input_[end] != '/' && input_[end] != '\\' &&
         input_[end] != '?' && input_[end] != '#') {
    ++end;
  }
  const std::string_view text = input_.substr(start, end - start);
  if (!has_override_ && detail::is_windows_drive_letter(text)) {
    // "file://C:/": the drive letter is the first path segment, not a host.
    buffer_.assign(text);
    resume_at(State::kPath, end);
    return Flow::kContinue;
  }
  if (text.empty()) {
    url_.host = Host{};
  } else {
    if (set_host(text) == Flow::kFail) return Flow::kFail;
    if (url_.host->kind == HostKind::kDomain && url_.host->serialized == "localhost") {
      url_.host = Host{};
    }
  }
  if (has_override_) return Flow::kReturn;
  resume_at(State::kPathStart, end);
  return Flow::kContinue;
}

Parser::Flow Parser::path_start() {
  if (special_) {
    if (at_eof() || (c() != '/' && c() != '\\')) {
      reconsume(State::kPath);
    } else {
      state_ = State::kPath;
    }
  } else if (!has_override_ && c() == '?') {
    return start_query();
  } else if (!has_override_ && c() == '#') {
    return start_fragment();
  } else if (!at_eof()) {
    if (c() != '/') {
      reconsume(State::kPath);
    } else {
      state_ = State::kPath;
    }
  } else if (has_override_ && !url_.host) {
    path_list().emplace_back();
  }
  return Flow::kContinue;
}

Parser::Flow Parser::path() {
  // One segment: up to "/" ("\" too if special), or "?" or "#" unless a
  // state override is given (then they are path data), or the end.
  const std::size_t start = pointer_;
  while (!at_eof() && !is_slash_at(pointer_) &&
         (has_override_ || (c() != '?' && c() != '#'))) {
    ++pointer_;
  }
  append_percent_encoded(buffer_, input_.substr(start, pointer_ - start), PercentEncodeSet::kPath);

  const bool slash = is_slash();
  auto& path = path_list();
  if (is_double_dot_segment(buffer_)) {
    shorten_path();
    if (!slash) path.emplace_back();
  } else if (is_single_dot_segment(buffer_)) {
    if (!slash) path.emplace_back();
  } else {
    if (url_.scheme == "file" && path.empty() && detail::is_windows_drive_letter(buffer_)) {
      buffer_[1] = ':';
    }
    path.push_back(std::move(buffer_));
  }
  buffer_.clear();
  if (c() == '?' && !at_eof()) return start_query();
  if (c() == '#' && !at_eof()) return start_fragment();
  return Flow::kContinue;
}

Parser::Flow Parser::opaque_path() {
  if (at_eof()) return Flow::kContinue;
  const std::size_t start = pointer_;
  while (!at_eof() && c() != '?' && c() != '#') ++pointer_;
  auto& path = std::get<std::string>(url_.path);
  append_percent_encoded(path, input_.substr(start, pointer_ - start),
                         PercentEncodeSet::kC0Control);
  if (at_eof()) return Flow::kContinue;
  // A space right before the query or fragment is encoded, so that the
  // path does not end in a space.
  if (pointer_ > start && input_[pointer_ - 1] == ' ') {
    path.pop_back();
    path += "%20";
  }
  return c() == '?' ? start_query() : start_fragment();
}

Parser::Flow Parser::query() {
  // Everything up to "#" (or the end) is encoded in one go; the output
  // encoding is always UTF-8.
  const std::size_t end =
      has_override_ ? input_.size() : std::min(input_.find('#', pointer_), input_.size());
  if (!url_.query) url_.query.emplace();
  if (pointer_ < end) {
    append_percent_encoded(*url_.query, input_.substr(pointer_, end - pointer_),
                           special_ ? PercentEncodeSet::kSpecialQuery : PercentEncodeSet::kQuery);
  }
  pointer_ = end;
  if (!at_eof()) return start_fragment();  // stopped at "#"
  return Flow::kContinue;
}

Parser::Flow Parser::fragment() {
  if (!url_.fragment) url_.fragment.emplace();
  if (!at_eof()) {
    append_percent_encoded(*url_.fragment, input_.substr(pointer_), PercentEncodeSet::kFragment);
    pointer_ = input_.size();
  }
  return Flow::kContinue;
}

// Trims C0 controls and spaces (for a fresh parse) and removes ASCII tabs and
// newlines, copying into `storage` only when something has to go.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  if (repair_utf8(input, storage)) input = storage;
  if (trim) {
    while (!input.empty() && detail::is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && detail::is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  std::size_t first = 0;
  while (first < input.size() && !detail::is_ascii_tab_or_newline(input[first])) ++first;
  if (first == input.size()) return input;
  std::string cleaned;
  cleaned.reserve(input.size());
  cleaned.append(input.substr(0, first));
  for (char ch : input.substr(first)) {
    if (!detail::is_ascii_tab_or_newline(ch)) cleaned.push_back(ch);
  }
  storage = std::move(cleaned);
  return storage;
}

}  // namespace

// Offsets are handled as 32-bit by the UTF-8 checks; nothing real comes near.
constexpr std::size_t kMaxInputSize = 0x7FFFFFFF;

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  if (input.size() > kMaxInputSize) return std::unexpected(ParseError{"input too long"});
  std::string storage;
  const std::string_view prepared = prepare_input(input, /*trim=*/true, storage);
  Url url;
  auto result = Parser(prepared, base, url, std::nullopt).run();
  if (!result) return std::unexpected(std::move(result.error()));
  return url;
}

std::expected<void, ParseError> parse_with_override(std::string_view input, Url& url,
                                                    StateOverride state) {
  if (state == StateOverride::kOpaquePath && !url.has_opaque_path()) {
    url.path = std::string();
  }
  if (state == StateOverride::kPathStart && url.has_opaque_path()) {
    return std::unexpected(ParseError{"url has an opaque path"});
  }
  if (input.size() > kMaxInputSize) return std::unexpected(ParseError{"input too long"});
  std::string storage;
  const std::string_view prepared = prepare_input(input, /*trim=*/false, storage);
  return Parser(prepared, nullptr, url, state).run();
}

}  // namespace tavrin::url
