// Parsing of minisign key and signature files.
#include "updater/release/minisign/minisign.h"

#include <algorithm>
#include <cstring>

#include "updater/release/minisign/base64.h"

namespace tavrin::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kMaxUntrustedComment = 1024;
constexpr std::size_t kMaxTrustedComment = 8192;
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
// Comfortably above the largest well-formed file (about 9.5 KB); bounds the
// work spent on base64 text from outside.
constexpr std::size_t kMaxFileBase64 = 16384;

std::unexpected<Error> invalid_encoding() {
  return std::unexpected(Error{"Invalid encoding in minisign data"});
}

std::unexpected<Error> unexpected_algorithm() {
  return std::unexpected(Error{"Unexpected signature algorithm"});
}

// Splits `text` into exactly N lines ended by "\n" or "\r\n"; the last
// line's ending is optional and nothing may follow it.
template <std::size_t N>
std::expected<std::array<std::string_view, N>, Error> split_lines(std::string_view text) {
  std::array<std::string_view, N> lines;
  for (std::size_t i = 0; i < N; ++i) {
    if (text.empty()) return invalid_encoding();
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines[i] = line;
  }
  if (!text.empty()) return invalid_encoding();
  return lines;
}

// The text after `prefix`, if the line is a well-formed comment line.
std::expected<std::string_view, Error> comment_text(std::string_view line, std::string_view prefix,
                                                    std::size_t max_size) {
  if (!line.starts_with(prefix)) return invalid_encoding();
  const std::string_view text = line.substr(prefix.size());
  if (text.size() > max_size) return invalid_encoding();
  const bool has_control = std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
  if (has_control) return invalid_encoding();
  return text;
}

// Decodes a base64 line that must hold exactly `size` bytes.
std::expected<std::vector<std::uint8_t>, Error> decode_line(std::string_view line,
                                                            std::size_t size) {
  // A line far longer than needed is malformed; no need to decode it.
  if (line.size() > (size + 2) / 3 * 4) return invalid_encoding();
  auto bytes = decode_base64(line);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (bytes->size() != size) return invalid_encoding();
  return bytes;
}

std::expected<std::string, Error> decode_file(std::string_view base64_text) {
  if (base64_text.size() > kMaxFileBase64) return invalid_encoding();
  auto bytes = decode_base64(base64_text);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::expected<PublicKey, Error> PublicKey::parse(std::string_view file_text) {
  auto lines = split_lines<2>(file_text);
  if (!lines) return std::unexpected(std::move(lines.error()));
  auto comment = comment_text((*lines)[0], kUntrustedPrefix, kMaxUntrustedComment);
  if (!comment) return std::unexpected(std::move(comment.error()));
  auto bytes = decode_line((*lines)[1], kKeyBytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return unexpected_algorithm();

  PublicKey key;
  std::memcpy(key.key_id_.data(), bytes->data() + 2, key.key_id_.size());
  std::memcpy(key.key_.data(), bytes->data() + 10, key.key_.size());
  key.untrusted_comment_ = std::string(*comment);
  return key;
}

std::expected<PublicKey, Error> PublicKey::parse_base64(std::string_view base64_text) {
  auto text = decode_file(base64_text);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse(*text);
}

std::expected<Signature, Error> Signature::parse(std::string_view file_text) {
  auto lines = split_lines<4>(file_text);
  if (!lines) return std::unexpected(std::move(lines.error()));
  auto untrusted = comment_text((*lines)[0], kUntrustedPrefix, kMaxUntrustedComment);
  if (!untrusted) return std::unexpected(std::move(untrusted.error()));
  auto bytes = decode_line((*lines)[1], kSignatureBytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto trusted = comment_text((*lines)[2], kTrustedPrefix, kMaxTrustedComment);
  if (!trusted) return std::unexpected(std::move(trusted.error()));
  auto global = decode_line((*lines)[3], 64);
  if (!global) return std::unexpected(std::move(global.error()));

  Signature sig;
  if ((*bytes)[0] != 'E') return unexpected_algorithm();
  if ((*bytes)[1] == 'd') {
    sig.algorithm_ = Algorithm::kLegacy;
  } else if ((*bytes)[1] == 'D') {
    sig.algorithm_ = Algorithm::kPrehashed;
  } else {
    return unexpected_algorithm();
  }
  std::memcpy(sig.key_id_.data(), bytes->data() + 2, sig.key_id_.size());
  std::memcpy(sig.signature_.data(), bytes->data() + 10, sig.signature_.size());
  std::memcpy(sig.global_signature_.data(), global->data(), sig.global_signature_.size());
  sig.trusted_comment_ = std::string(*trusted);
  sig.untrusted_comment_ = std::string(*untrusted);
  return sig;
}

std::expected<Signature, Error> Signature::parse_base64(std::string_view base64_text) {
  auto text = decode_file(base64_text);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse(*text);
}

std::optional<std::string_view> TrustedComment::field(std::string_view name) const {
  std::string_view rest = text_;
  while (true) {
    const std::size_t tab = rest.find('\t');
    const std::string_view part = rest.substr(0, tab);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == ':') {
      return part.substr(name.size() + 1);
    }
    if (tab == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(tab + 1);
  }
}

}  // namespace tavrin::minisign
