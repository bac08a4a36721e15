#include "updater/release/minisign/base64.h"

#include <sodium.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tavrin::minisign {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct DecodeCase {
  std::string input;
  std::string expected;  // decoded bytes, or the error text
  bool ok;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << "'" << c.input << "'"; }

class Base64Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, GivesBytesOrTheDocumentedError) {
  const DecodeCase& c = GetParam();
  auto decoded = decode_base64(c.input);
  if (c.ok) {
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(as_text(*decoded), c.expected);
  } else {
    ASSERT_FALSE(decoded.has_value()) << as_text(*decoded);
    EXPECT_EQ(decoded.error().message, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Valid, Base64Decode,
    testing::Values(DecodeCase{"", "", true}, DecodeCase{"Zg==", "f", true},
                    DecodeCase{"Zm8=", "fo", true}, DecodeCase{"Zm9v", "foo", true},
                    DecodeCase{"Zm9vYmFy", "foobar", true}, DecodeCase{"+/+/", "\xfb\xff\xbf", true},
                    DecodeCase{"AAAA", std::string(3, '\0'), true}));

INSTANTIATE_TEST_SUITE_P(
    Invalid, Base64Decode,
    testing::Values(
        DecodeCase{"Zm9v!A==", "Invalid symbol 33, offset 4.", false},
        DecodeCase{"Zm-v", "Invalid symbol 45, offset 2.", false},  // URL-safe alphabet
        DecodeCase{"Zm9 v", "Invalid symbol 32, offset 3.", false},
        DecodeCase{"Zm9v\n", "Invalid symbol 10, offset 4.", false},
        DecodeCase{"\xffZm9", "Invalid symbol 255, offset 0.", false},
        DecodeCase{"QQ=A", "Invalid symbol 61, offset 2.", false},
        DecodeCase{"QQ==QQ==", "Invalid symbol 61, offset 2.", false},
        DecodeCase{"=Zm9", "Invalid symbol 61, offset 0.", false},
        DecodeCase{"Z!", "Invalid symbol 33, offset 1.", false},  // symbols before length
        DecodeCase{"Z", "Invalid input length: 1", false},
        DecodeCase{"Zm9vY", "Invalid input length: 5", false},
        DecodeCase{"Zm9v=", "Invalid input length: 5", false},
        DecodeCase{"QQ", "Invalid padding", false},
        DecodeCase{"Zm8", "Invalid padding", false},
        DecodeCase{"QQ=", "Invalid padding", false},
        DecodeCase{"Zm8==", "Invalid input length: 5", false},  // length before padding
        DecodeCase{"Zm9v==", "Invalid padding", false},
        DecodeCase{"Q===", "Invalid padding", false},
        DecodeCase{"====", "Invalid padding", false},
        DecodeCase{"QR==", "Invalid last symbol 82, offset 1.", false},
        DecodeCase{"Zm9=", "Invalid last symbol 57, offset 2.", false},
        DecodeCase{"Zm9vQR==", "Invalid last symbol 82, offset 5.", false}));

// libsodium's encoder as the reference: every length, every byte value.
TEST(Base64Decode, InvertsLibsodiumEncoding) {
  std::mt19937 rng(7);
  for (std::size_t size = 0; size < 200; ++size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

}  // namespace
}  // namespace tavrin::minisign
