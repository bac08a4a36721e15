// Domain to ASCII (UTS #46 through ICU) as the URL host parser uses it.
// Internal to tavrin_url.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "standards/url/url.h"

namespace tavrin::url::detail {

// The standard's "domain to ASCII" with beStrict false. `domain` is the
// percent-decoded host as bytes; ill-formed UTF-8 counts as U+FFFD (and so
// fails). ASCII input is only lower-cased; other input goes through UTS #46
// ToASCII (CheckBidi, CheckJoiners, nontransitional, no STD3 rules, no
// hyphen or DNS-length checks). Fails for an empty result or one holding a
// forbidden domain code point. Thread-safe.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

}  // namespace tavrin::url::detail
