#include "standards/url/idna.h"

#include <unicode/uidna.h>
#include <unicode/ustring.h>

#include <climits>
#include <memory>

#include "standards/url/ascii.h"

namespace tavrin::url::detail {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU's UTS #46 object is immutable and safe to share between threads.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
            UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// Errors ICU always reports but that the URL parser does not check for:
// CheckHyphens=false and VerifyDnsLength=false.
constexpr uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::expected<std::string, ParseError> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::unexpected(ParseError{"idna unavailable"});
  if (domain.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    return std::unexpected(ParseError{"invalid domain"});
  }

  // UTF-8 decode without BOM: ill-formed sequences become U+FFFD.
  std::u16string utf16(domain.size(), u'\0');
  int32_t utf16_length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()),
                       &utf16_length, domain.data(),
                       static_cast<int32_t>(domain.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return std::unexpected(ParseError{"invalid domain"});

  // Punycode can grow a label a few times over; retry once with the size
  // ICU asks for.
  std::u16string ascii(static_cast<std::size_t>(utf16_length) * 4 + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII(
        idna, reinterpret_cast<const UChar*>(utf16.data()), utf16_length,
        reinterpret_cast<UChar*>(ascii.data()), static_cast<int32_t>(ascii.size()),
        &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      ascii.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
      return std::unexpected(ParseError{"invalid domain"});
    }
    std::string result;
    result.reserve(static_cast<std::size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
      const char16_t unit = ascii[static_cast<std::size_t>(i)];
      if (unit >= 0x80) return std::unexpected(ParseError{"invalid domain"});
      result.push_back(static_cast<char>(unit));
    }
    return result;
  }
  return std::unexpected(ParseError{"invalid domain"});
}

}  // namespace

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  // ASCII input is only lower-cased, whatever UTS #46 would say about it
  // (invalid Punycode in an "xn--" label included), for compatibility.
  std::string result(domain.size(), '\0');
  bool ascii = true;
  for (std::size_t i = 0; i < domain.size() && ascii; ++i) {
    ascii = static_cast<unsigned char>(domain[i]) < 0x80;
    result[i] = to_ascii_lower(domain[i]);
  }
  if (!ascii) {
    auto converted = uts46_to_ascii(domain);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  if (result.empty()) return std::unexpected(ParseError{"empty host"});
  for (char c : result) {
    if (is_forbidden_domain_code_point(c)) {
      return std::unexpected(ParseError{"forbidden code point in host"});
    }
  }
  return result;
}

}  // namespace tavrin::url::detail
