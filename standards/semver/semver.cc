#include "standards/semver/semver.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace tavrin::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view id) { return std::ranges::all_of(id, is_digit); }

std::unexpected<VersionError> fail(std::string message) {
  return std::unexpected(VersionError{std::move(message)});
}

// Shows a byte in an error text: 'x' when printable, else 0x1f.
std::string describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", byte);
  return hex;
}

// A cursor over the text being parsed.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos == text.size(); }
  char peek() const { return text[pos]; }
};

std::expected<std::uint64_t, VersionError> read_number(Reader& in, const char* part) {
  const std::size_t start = in.pos;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  while (!in.at_end() && is_digit(in.peek())) {
    const auto digit = static_cast<std::uint64_t>(in.peek() - '0');
    if (value > (kMax - digit) / 10) {
      return fail(std::string(part) + " version is larger than 18446744073709551615");
    }
    value = value * 10 + digit;
    ++in.pos;
  }
  if (in.pos == start) {
    if (in.at_end()) return fail(std::string("missing ") + part + " version");
    return fail("expected a digit for the " + std::string(part) + " version, found " +
                describe(in.peek()) + " at offset " + std::to_string(in.pos));
  }
  if (in.pos - start > 1 && in.text[start] == '0') {
    return fail(std::string("leading zero in ") + part + " version");
  }
  return value;
}

// Reads dot-separated identifiers up to `stop` (or the end).
std::expected<std::vector<std::string>, VersionError> read_identifiers(Reader& in, char stop,
                                                                       const char* part,
                                                                       bool numeric_rules) {
  std::vector<std::string> ids;
  while (true) {
    const std::size_t start = in.pos;
    while (!in.at_end() && is_identifier_char(in.peek())) ++in.pos;
    const std::string_view id = in.text.substr(start, in.pos - start);
    if (!in.at_end() && in.peek() != '.' && in.peek() != stop) {
      return fail("unexpected " + describe(in.peek()) + " in " + part + " at offset " +
                  std::to_string(in.pos));
    }
    if (id.empty()) return fail(std::string("empty ") + part + " identifier");
    if (numeric_rules && id.size() > 1 && id[0] == '0' && is_numeric(id)) {
      return fail(std::string("leading zero in ") + part + " identifier " + std::string(id));
    }
    ids.emplace_back(id);
    if (in.at_end() || in.peek() == stop) return ids;
    ++in.pos;  // the '.'
  }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros a longer number is a larger one, so numbers of
    // any length compare without converting.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.compare(b) <=> 0;
}

void append_joined(std::string& out, char lead, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  out += lead;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += '.';
    out += ids[i];
  }
}

}  // namespace

std::expected<Version, VersionError> Version::parse(std::string_view text) {
  if (text.empty()) return fail("empty version");
  Reader in{text};
  Version v;
  const char* const parts[] = {"major", "minor", "patch"};
  std::uint64_t* const fields[] = {&v.major_, &v.minor_, &v.patch_};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (in.at_end()) return fail("missing " + std::string(parts[i]) + " version");
      if (in.peek() != '.') {
        return fail("expected '.' after the " + std::string(parts[i - 1]) + " version, found " +
                    describe(in.peek()) + " at offset " + std::to_string(in.pos));
      }
      ++in.pos;
    }
    auto number = read_number(in, parts[i]);
    if (!number) return std::unexpected(std::move(number.error()));
    *fields[i] = *number;
  }
  if (!in.at_end() && in.peek() == '-') {
    ++in.pos;
    auto ids = read_identifiers(in, '+', "pre-release", true);
    if (!ids) return std::unexpected(std::move(ids.error()));
    v.prerelease_ = std::move(*ids);
  }
  if (!in.at_end() && in.peek() == '+') {
    ++in.pos;
    auto ids = read_identifiers(in, '\0', "build metadata", false);
    if (!ids) return std::unexpected(std::move(ids.error()));
    v.build_ = std::move(*ids);
  }
  if (!in.at_end()) {
    return fail("unexpected " + describe(in.peek()) + " at offset " + std::to_string(in.pos));
  }
  return v;
}

std::string Version::to_string() const {
  std::string out = std::to_string(major_) + '.' + std::to_string(minor_) + '.' +
                    std::to_string(patch_);
  append_joined(out, '-', prerelease_);
  append_joined(out, '+', build_);
  return out;
}

std::strong_ordering precedence(const Version& a, const Version& b) {
  if (auto c = a.major() <=> b.major(); c != 0) return c;
  if (auto c = a.minor() <=> b.minor(); c != 0) return c;
  if (auto c = a.patch() <=> b.patch(); c != 0) return c;
  const auto& pa = a.prerelease();
  const auto& pb = b.prerelease();
  // A pre-release ranks below its release.
  if (pa.empty() != pb.empty()) {
    return pa.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t n = std::min(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifiers(pa[i], pb[i]); c != 0) return c;
  }
  return pa.size() <=> pb.size();
}

bool identical(const Version& a, const Version& b) {
  return a.major() == b.major() && a.minor() == b.minor() && a.patch() == b.patch() &&
         a.prerelease() == b.prerelease() && a.build() == b.build();
}

}  // namespace tavrin::semver
