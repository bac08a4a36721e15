// The basic URL parser's state machine.
//
// The input is UTF-8. The state machine walks it byte by byte: every state
// either looks at ASCII bytes only or percent-encodes what it appends, and
// every byte of a non-ASCII code point is in every percent-encode set, so
// this is equivalent to walking code points. Ill-formed UTF-8 is first
// replaced by U+FFFD, as decoding the input would do.
#include <unicode/utf8.h>

#include "url/ascii.h"
#include "url/percent_encoding.h"
#include "url/url.h"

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
  static constexpr char kEof = '\0';  // only meaningful together with at_eof()

  bool at_eof() const { return pointer_ >= input_.size(); }
  char c() const { return at_eof() ? kEof : input_[pointer_]; }
  // The input after the current byte.
  std::string_view remaining() const {
    return pointer_ + 1 < input_.size() ? input_.substr(pointer_ + 1) : std::string_view();
  }
  bool remaining_starts_with(char ch) const {
    return pointer_ + 1 < input_.size() && input_[pointer_ + 1] == ch;
  }
  // c is "/", or "\" in a special URL.
  bool is_slash() const {
    return !at_eof() && (c() == '/' || (special_ && c() == '\\'));
  }
  // c ends the authority: EOF, "/", "?", "#", or "\" in a special URL.
  bool ends_authority() const {
    return at_eof() || is_slash() || c() == '?' || c() == '#';
  }

  std::vector<std::string>& path_list() {
    return std::get<std::vector<std::string>>(url_.path);
  }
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
  // Sets the state and steps back one byte, so that the next state sees the
  // current byte again.
  void reconsume(State state) {
    state_ = state;
    --pointer_;  // wraps below zero at the start; the loop's ++ undoes that
  }

  static std::unexpected<ParseError> fail(const char* reason) {
    return std::unexpected(ParseError{reason});
  }

  // Each returns nullopt to keep going, or the parser's final result.
  using Step = std::optional<std::expected<void, ParseError>>;
  Step scheme_start();
  Step scheme();
  Step no_scheme();
  Step relative();
  Step relative_slash();
  Step authority();
  Step host();
  Step port();
  Step file();
  Step file_slash();
  Step file_host();
  Step path_start();
  Step path();
  Step opaque_path();
  Step query();
  Step fragment();

  std::string_view input_;
  const Url* base_;
  Url& url_;
  const bool has_override_;
  const State override_;
  State state_;
  bool special_;
  std::size_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

constexpr std::nullopt_t kContinue = std::nullopt;
const std::expected<void, ParseError> kDone{};

std::expected<void, ParseError> Parser::run() {
  for (;; ++pointer_) {
    Step step;
    switch (state_) {
      case State::kSchemeStart: step = scheme_start(); break;
      case State::kScheme: step = scheme(); break;
      case State::kNoScheme: step = no_scheme(); break;
      case State::kSpecialRelativeOrAuthority:
        if (c() == '/' && remaining_starts_with('/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          reconsume(State::kRelative);
        }
        break;
      case State::kPathOrAuthority:
        if (!at_eof() && c() == '/') {
          state_ = State::kAuthority;
        } else {
          reconsume(State::kPath);
        }
        break;
      case State::kRelative: step = relative(); break;
      case State::kRelativeSlash: step = relative_slash(); break;
      case State::kSpecialAuthoritySlashes:
        if (c() == '/' && remaining_starts_with('/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          reconsume(State::kSpecialAuthorityIgnoreSlashes);
        }
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        if (at_eof() || (c() != '/' && c() != '\\')) reconsume(State::kAuthority);
        break;
      case State::kAuthority: step = authority(); break;
      case State::kHost:
      case State::kHostname: step = host(); break;
      case State::kPort: step = port(); break;
      case State::kFile: step = file(); break;
      case State::kFileSlash: step = file_slash(); break;
      case State::kFileHost: step = file_host(); break;
      case State::kPathStart: step = path_start(); break;
      case State::kPath: step = path(); break;
      case State::kOpaquePath: step = opaque_path(); break;
      case State::kQuery: step = query(); break;
      case State::kFragment: step = fragment(); break;
    }
    if (step) return std::move(*step);
    // pointer_ may have wrapped to "before the start" (reconsume at 0); the
    // comparison below is then false and ++ brings it back to 0.
    if (pointer_ != static_cast<std::size_t>(-1) && pointer_ >= input_.size()) return kDone;
  }
}

Parser::Step Parser::scheme_start() {
  if (!at_eof() && is_ascii_alpha(c())) {
    buffer_.push_back(to_ascii_lower(c()));
    state_ = State::kScheme;
  } else if (!has_override_) {
    reconsume(State::kNoScheme);
  } else {
    return fail("invalid scheme");
  }
  return kContinue;
}

Parser::Step Parser::scheme() {
  if (!at_eof() && (is_ascii_alphanumeric(c()) || c() == '+' || c() == '-' || c() == '.')) {
    buffer_.push_back(to_ascii_lower(c()));
    return kContinue;
  }
  if (!at_eof() && c() == ':') {
    if (has_override_) {
      const bool buffer_special = is_special_scheme(buffer_);
      if (special_ != buffer_special) return kDone;
      if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return kDone;
      if (url_.scheme == "file" && url_.host && url_.host->kind == HostKind::kEmpty) {
        return kDone;
      }
    }
    set_scheme(std::move(buffer_));
    buffer_.clear();
    if (has_override_) {
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return kDone;
    }
    if (url_.scheme == "file") {
      state_ = State::kFile;
    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining_starts_with('/')) {
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      url_.path = std::string();
      state_ = State::kOpaquePath;
    }
    return kContinue;
  }
  if (!has_override_) {
    buffer_.clear();
    state_ = State::kNoScheme;
    pointer_ = static_cast<std::size_t>(-1);  // start over; the loop's ++ makes it 0
    return kContinue;
  }
  return fail("invalid scheme");
}

Parser::Step Parser::no_scheme() {
  const bool is_hash = !at_eof() && c() == '#';
  if (base_ == nullptr || (base_->has_opaque_path() && !is_hash)) {
    return fail("missing scheme");
  }
  if (base_->has_opaque_path()) {
    set_scheme(base_->scheme);
    url_.path = base_->path;
    url_.query = base_->query;
    url_.fragment.emplace();
    state_ = State::kFragment;
  } else if (base_->scheme != "file") {
    reconsume(State::kRelative);
  } else {
    reconsume(State::kFile);
  }
  return kContinue;
}

Parser::Step Parser::relative() {
  set_scheme(base_->scheme);
  if (is_slash()) {
    state_ = State::kRelativeSlash;
    return kContinue;
  }
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  url_.path = base_->path;
  url_.query = base_->query;
  if (at_eof()) return kContinue;
  if (c() == '?') {
    url_.query.emplace();
    state_ = State::kQuery;
  } else if (c() == '#') {
    url_.fragment.emplace();
    state_ = State::kFragment;
  } else {
    url_.query.reset();
    shorten_path();
    reconsume(State::kPath);
  }
  return kContinue;
}

Parser::Step Parser::relative_slash() {
  if (special_ && !at_eof() && (c() == '/' || c() == '\\')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
  } else if (!at_eof() && c() == '/') {
    state_ = State::kAuthority;
  } else {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
    reconsume(State::kPath);
  }
  return kContinue;
}

Parser::Step Parser::authority() {
  if (!at_eof() && c() == '@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    // The userinfo is split at its first ":" and percent-encoded.
    std::string_view userinfo = buffer_;
    if (!password_token_seen_) {
      const std::size_t colon = userinfo.find(':');
      append_percent_encoded(url_.username, userinfo.substr(0, colon),
                             PercentEncodeSet::kUserinfo);
      if (colon == std::string_view::npos) {
        userinfo = {};
      } else {
        password_token_seen_ = true;
        userinfo.remove_prefix(colon + 1);
      }
    }
    // Once the token is seen, every ":" (later ones too) is password data.
    append_percent_encoded(url_.password, userinfo, PercentEncodeSet::kUserinfo);
    buffer_.clear();
    return kContinue;
  }
  if (ends_authority()) {
    if (at_sign_seen_ && buffer_.empty()) return fail("missing host");
    pointer_ -= buffer_.size() + 1;
    buffer_.clear();
    state_ = State::kHost;
    return kContinue;
  }
  buffer_.push_back(c());
  return kContinue;
}

Parser::Step Parser::host() {
  if (has_override_ && url_.scheme == "file") {
    reconsume(State::kFileHost);
    return kContinue;
  }
  if (!at_eof() && c() == ':' && !inside_brackets_) {
    if (buffer_.empty()) return fail("missing host");
    if (has_override_ && override_ == State::kHostname) return fail("unexpected port");
    auto parsed = parse_host(buffer_, !special_);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::kPort;
    return kContinue;
  }
  if (ends_authority()) {
    --pointer_;
    if (special_ && buffer_.empty()) return fail("missing host");
    if (has_override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      return kDone;
    }
    auto parsed = parse_host(buffer_, !special_);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::kPathStart;
    if (has_override_) return kDone;
    return kContinue;
  }
  if (c() == '[') inside_brackets_ = true;
  if (c() == ']') inside_brackets_ = false;
  buffer_.push_back(c());
  return kContinue;
}

Parser::Step Parser::port() {
  if (!at_eof() && is_ascii_digit(c())) {
    buffer_.push_back(c());
    return kContinue;
  }
  if (ends_authority() || has_override_) {
    if (!buffer_.empty()) {
      // Leading zeros are allowed; only the value counts.
      std::uint32_t value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        if (value > 0xFFFF) return fail("port out of range");
      }
      const auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
      buffer_.clear();
      if (has_override_) return kDone;
    }
    if (has_override_) return fail("invalid port");
    reconsume(State::kPathStart);
    return kContinue;
  }
  return fail("invalid port");
}

Parser::Step Parser::file() {
  set_scheme("file");
  url_.host = Host{};
  if (!at_eof() && (c() == '/' || c() == '\\')) {
    state_ = State::kFileSlash;
  } else if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (at_eof()) return kContinue;
    if (c() == '?') {
      url_.query.emplace();
      state_ = State::kQuery;
    } else if (c() == '#') {
      url_.fragment.emplace();
      state_ = State::kFragment;
    } else {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(input_.substr(pointer_))) {
        shorten_path();
      } else {
        path_list().clear();
      }
      reconsume(State::kPath);
    }
  } else {
    reconsume(State::kPath);
  }
  return kContinue;
}

Parser::Step Parser::file_slash() {
  if (!at_eof() && (c() == '/' || c() == '\\')) {
    state_ = State::kFileHost;
    return kContinue;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    const auto* base_path = std::get_if<std::vector<std::string>>(&base_->path);
    if (!starts_with_windows_drive_letter(input_.substr(std::min(pointer_, input_.size()))) &&
        base_path != nullptr && !base_path->empty() &&
        detail::is_normalized_windows_drive_letter(base_path->front())) {
      path_list().push_back(base_path->front());
    }
  }
  reconsume(State::kPath);
  return kContinue;
}

Parser::Step Parser::file_host() {
  if (at_eof() || c() == '/' || c() == '\\' || c() == '?' || c() == '#') {
    --pointer_;
    if (!has_override_ && detail::is_windows_drive_letter(buffer_)) {
      // The "host" is a drive letter: it stays in the buffer and becomes
      // the first path segment.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host = Host{};
      if (has_override_) return kDone;
      state_ = State::kPathStart;
    } else {
      auto parsed = parse_host(buffer_, !special_);
      if (!parsed) return std::unexpected(std::move(parsed.error()));
      if (parsed->kind == HostKind::kDomain && parsed->serialized == "localhost") {
        *parsed = Host{};
      }
      url_.host = std::move(*parsed);
      if (has_override_) return kDone;
      buffer_.clear();
      state_ = State::kPathStart;
    }
    return kContinue;
  }
  buffer_.push_back(c());
  return kContinue;
}

Parser::Step Parser::path_start() {
  if (special_) {
    state_ = State::kPath;
    if (at_eof() || (c() != '/' && c() != '\\')) reconsume(State::kPath);
  } else if (!has_override_ && !at_eof() && c() == '?') {
    url_.query.emplace();
    state_ = State::kQuery;
  } else if (!has_override_ && !at_eof() && c() == '#') {
    url_.fragment.emplace();
    state_ = State::kFragment;
  } else if (!at_eof()) {
    state_ = State::kPath;
    if (c() != '/') reconsume(State::kPath);
  } else if (has_override_ && !url_.host) {
    path_list().emplace_back();
  }
  return kContinue;
}

Parser::Step Parser::path() {
  const bool slash = is_slash();
  if (at_eof() || slash || (!has_override_ && (c() == '?' || c() == '#'))) {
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
    if (!at_eof() && c() == '?') {
      url_.query.emplace();
      state_ = State::kQuery;
    } else if (!at_eof() && c() == '#') {
      url_.fragment.emplace();
      state_ = State::kFragment;
    }
    return kContinue;
  }
  append_percent_encoded(buffer_, input_.substr(pointer_, 1), PercentEncodeSet::kPath);
  return kContinue;
}

Parser::Step Parser::opaque_path() {
  if (at_eof()) return kContinue;
  auto& path = std::get<std::string>(url_.path);
  if (c() == '?') {
    url_.query.emplace();
    state_ = State::kQuery;
  } else if (c() == '#') {
    url_.fragment.emplace();
    state_ = State::kFragment;
  } else if (c() == ' ') {
    // A space right before the query or fragment is encoded, so that the
    // serialised URL does not end its path in a space.
    const char next = remaining().empty() ? '\0' : remaining().front();
    path += (next == '?' || next == '#') ? "%20" : " ";
  } else {
    append_percent_encoded(path, input_.substr(pointer_, 1), PercentEncodeSet::kC0Control);
  }
  return kContinue;
}

Parser::Step Parser::query() {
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
  if (!at_eof()) {  // stopped at "#"
    url_.fragment.emplace();
    state_ = State::kFragment;
  }
  return kContinue;
}

Parser::Step Parser::fragment() {
  if (!url_.fragment) url_.fragment.emplace();
  if (!at_eof()) {
    append_percent_encoded(*url_.fragment, input_.substr(pointer_), PercentEncodeSet::kFragment);
    pointer_ = input_.size();
  }
  return kContinue;
}

// Trims C0 controls and spaces (for a fresh parse) and removes ASCII tabs and
// newlines, copying into `storage` only when something has to go.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  if (repair_utf8(input, storage)) input = storage;
  if (trim) {
    while (!input.empty() && detail::is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && detail::is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  bool has_tab_or_newline = false;
  for (char ch : input) has_tab_or_newline = has_tab_or_newline || detail::is_ascii_tab_or_newline(ch);
  if (!has_tab_or_newline) return input;
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char ch : input) {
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
