#include "framework/core/channel_message.h"

#include <algorithm>

namespace tavrin::app {
namespace {

bool is_lower_hex(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The origin text of `href`, or empty when it has none that could match
// (unparsable, or opaque).
std::string origin_of(std::string_view href) {
  auto parsed = url::parse(href);
  if (!parsed) return {};
  auto origin = parsed->origin();
  return origin == "null" ? std::string() : origin;
}

// Stops at the first event that is not the opening of the top-level object,
// its first key "cmd" or that key's string value.
class CommandPeek final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> command;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t& value) override {
    if (step_ != Step::kKey) return false;
    command = std::move(value);
    return false;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (step_ != Step::kStart) return false;
    step_ = Step::kObject;
    return true;
  }
  bool key(string_t& name) override {
    if (step_ != Step::kObject || name != "cmd") return false;
    step_ = Step::kKey;
    return true;
  }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Step { kStart, kObject, kKey } step_ = Step::kStart;
};

}  // namespace

std::expected<ChannelMessage, std::string_view> read_channel_message(std::string_view text,
                                                                     const ChannelKey& key) {
  constexpr std::size_t kKey = ChannelKey::kTextLength;
  if (text.size() < kKey || !key.matches(text.substr(0, kKey))) {
    return std::unexpected(kUnknownSender);
  }
  if (text.size() < kKey + kDocumentTokenLength + 1) return std::unexpected(kMalformedMessage);
  std::string_view token = text.substr(kKey, kDocumentTokenLength);
  if (!is_lower_hex(token)) return std::unexpected(kMalformedMessage);
  char letter = text[kKey + kDocumentTokenLength];
  std::string_view body = text.substr(kKey + kDocumentTokenLength + 1);
  switch (letter) {
    case 'h': return ChannelMessage{ChannelMessage::Kind::kIntroduction, token, body};
    case 'c': return ChannelMessage{ChannelMessage::Kind::kCall, token, body};
    case 'w': return ChannelMessage{ChannelMessage::Kind::kWait, token, body};
    default: return std::unexpected(kMalformedMessage);
  }
}

std::expected<void, std::string_view> check_call_bounds(std::string_view body) {
  if (body.size() > kMaxCallBodySize) return std::unexpected(kCallTooLarge);
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : body) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '{':
      case '[':
        if (++depth > kMaxCallDepth) return std::unexpected(kCallTooDeep);
        break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return {};
}

std::optional<std::string> peek_call_command(std::string_view body) {
  CommandPeek peek;
  nlohmann::json::sax_parse(body.begin(), body.end(), &peek);
  return std::move(peek.command);
}

std::expected<CallBody, std::string_view> read_call_body(std::string_view body) {
  if (auto bounds = check_call_bounds(body); !bounds) return std::unexpected(bounds.error());
  auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return std::unexpected(kMalformedMessage);
  auto cmd = json.find("cmd");
  if (cmd == json.end() || !cmd->is_string()) return std::unexpected(kMalformedMessage);

  CallBody call;
  call.command = cmd->get<std::string>();
  if (auto bytes = json.find("bytes"); bytes != json.end()) {
    if (!bytes->is_array()) return std::unexpected(kMalformedMessage);
    RawBytes raw;
    raw.data.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
        return std::unexpected(kMalformedMessage);
      }
      raw.data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.args = std::move(raw);
  } else if (auto args = json.find("args"); args != json.end()) {
    call.args = std::move(*args);
  } else {
    call.args = nlohmann::json::object();
  }
  // Travels with the call; nothing reads it, so any value will do.
  if (auto headers = json.find("headers"); headers != json.end()) {
    call.headers = std::move(*headers);
  } else {
    call.headers = nlohmann::json::object();
  }
  return call;
}

std::string encode_answer(const std::expected<nlohmann::json, std::string>& outcome) {
  if (!outcome) return "0" + outcome.error();
  // Invalid UTF-8 in a result must not throw; it is replaced instead.
  return "1" + outcome->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void DocumentGate::navigation_started() { navigating_ = true; }

void DocumentGate::committed(std::string_view uri) {
  navigating_ = false;
  bound_token_.clear();
  committed_.reset();
  committed_origin_.clear();
  committed_uri_.clear();
  auto parsed = url::parse(uri);
  if (!parsed) return;
  committed_origin_ = origin_of(uri);
  if (!committed_origin_.empty()) committed_uri_ = uri;
  committed_ = std::move(*parsed);
}

void DocumentGate::navigation_ended() { navigating_ = false; }

void DocumentGate::documents_lost() {
  navigating_ = false;
  bound_token_.clear();
  committed_.reset();
  committed_origin_.clear();
  committed_uri_.clear();
}

std::expected<void, std::string_view> DocumentGate::introduce(std::string_view token,
                                                              std::string_view href) {
  if (!committed_) return std::unexpected(kNoCommittedPage);
  auto origin = origin_of(href);
  if (origin.empty() || origin != committed_origin_) return std::unexpected(kForeignIntroduction);
  if (bound_token_.empty()) {
    bound_token_ = token;
    return {};
  }
  if (bound_token_ != token) return std::unexpected(kNotCurrentDocument);
  return {};
}

std::expected<url::Url, std::string_view> DocumentGate::admit_call(
    std::string_view token, std::string_view current_uri) const {
  if (navigating_) return std::unexpected(kNavigating);
  if (!committed_) return std::unexpected(kNoCommittedPage);
  if (bound_token_.empty() || token != bound_token_) return std::unexpected(kNotCurrentDocument);
  // The engine may already show another address for a load it has not
  // reported yet; the old document must not be judged by it, nor by its own.
  // The same text as the committed URL has its origin; only another text
  // needs parsing (most calls come while the address is unchanged).
  if (committed_uri_.empty() || current_uri != committed_uri_) {
    auto current = origin_of(current_uri);
    if (current.empty() || current != committed_origin_) return std::unexpected(kNavigating);
  }
  return *committed_;
}

bool DocumentGate::is_current(std::string_view token) const {
  return !bound_token_.empty() && token == bound_token_;
}

}  // namespace tavrin::app
