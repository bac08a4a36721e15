#include "standards/semver/semver.h"

#include <compare>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin::semver {
namespace {

Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
  return parsed.value_or(Version{});
}

TEST(VersionParse, ReadsEveryPart) {
  const Version version = v("1.4.1-beta.11.x-y+build.007.sha-5");
  EXPECT_EQ(version.major(), 1u);
  EXPECT_EQ(version.minor(), 4u);
  EXPECT_EQ(version.patch(), 1u);
  EXPECT_EQ(version.prerelease(), (std::vector<std::string>{"beta", "11", "x-y"}));
  // Build identifiers may have leading zeros.
  EXPECT_EQ(version.build(), (std::vector<std::string>{"build", "007", "sha-5"}));
  EXPECT_TRUE(version.is_prerelease());
}

TEST(VersionParse, NumbersUpToUint64Max) {
  const Version version = v("18446744073709551615.0.18446744073709551615");
  EXPECT_EQ(version.major(), 18446744073709551615u);
  EXPECT_EQ(version.patch(), 18446744073709551615u);
  // Numeric pre-release identifiers have no size limit.
  EXPECT_TRUE(Version::parse("1.0.0-99999999999999999999999").has_value());
}

TEST(VersionText, RoundTripsCanonically) {
  for (const char* text : {"0.0.0", "1.4.0", "1.4.1-beta.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
                           "1.0.0+20130313144700", "1.0.0-alpha+001", "1.0.0-a-b--c+exp.sha.5114f85",
                           "18446744073709551615.1.2"}) {
    const Version version = v(text);
    EXPECT_EQ(version.to_string(), text);
    EXPECT_TRUE(identical(v(version.to_string()), version)) << text;
  }
  EXPECT_EQ(Version(2, 0, 7).to_string(), "2.0.7");
}

struct InvalidCase {
  const char* text;
  const char* message;
};

void PrintTo(const InvalidCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class VersionInvalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(VersionInvalid, IsRejectedWithReason) {
  auto parsed = Version::parse(GetParam().text);
  ASSERT_FALSE(parsed.has_value()) << GetParam().text;
  EXPECT_EQ(parsed.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VersionInvalid,
    testing::Values(
        InvalidCase{"", "empty version"},
        InvalidCase{"01.2.3", "leading zero in major version"},
        InvalidCase{"1.02.3", "leading zero in minor version"},
        InvalidCase{"1.2.00", "leading zero in patch version"},
        InvalidCase{"1.2", "missing patch version"},
        InvalidCase{"1.2.", "missing patch version"},
        InvalidCase{"1", "missing minor version"},
        InvalidCase{"1.2.3-", "empty pre-release identifier"},
        InvalidCase{"1.2.3-a..b", "empty pre-release identifier"},
        InvalidCase{"1.2.3-01", "leading zero in pre-release identifier 01"},
        InvalidCase{"1.2.3-rc.00", "leading zero in pre-release identifier 00"},
        InvalidCase{"1.2.3+", "empty build metadata identifier"},
        InvalidCase{"1.2.3+a.", "empty build metadata identifier"},
        InvalidCase{"1.2.3-+a", "empty pre-release identifier"},
        InvalidCase{"v1.2.3", "expected a digit for the major version, found 'v' at offset 0"},
        InvalidCase{" 1.2.3", "expected a digit for the major version, found ' ' at offset 0"},
        InvalidCase{"1.2.3 ", "unexpected ' ' at offset 5"},
        InvalidCase{"1.2.3\n", "unexpected 0x0a at offset 5"},
        InvalidCase{"1.2.3.4", "unexpected '.' at offset 5"},
        InvalidCase{"1,2.3", "expected '.' after the major version, found ',' at offset 1"},
        InvalidCase{"1.2.3-be_ta", "unexpected '_' in pre-release at offset 8"},
        InvalidCase{"1.2.3+b+c", "unexpected '+' in build metadata at offset 7"},
        InvalidCase{"1.2.3-rc\xc3\xa9", "unexpected 0xc3 in pre-release at offset 8"},
        InvalidCase{"18446744073709551616.0.0", "major version is larger than 18446744073709551615"},
        InvalidCase{"1.99999999999999999999.0", "minor version is larger than 18446744073709551615"},
        InvalidCase{"1.2.18446744073709551616", "patch version is larger than 18446744073709551615"}));

// Each version has lower precedence than the next.
TEST(VersionPrecedence, FollowsTheOrderingChain) {
  const std::vector<const char*> chain = {
      "0.9.99",           "1.0.0-0",        "1.0.0-9",         "1.0.0-10",
      "1.0.0-alpha",      "1.0.0-alpha.1",  "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2",     "1.0.0-beta.11",  "1.0.0-rc.1",      "1.0.0",
      "1.0.1",            "1.1.0",          "1.4.0-rc.1",      "1.4.0",
      "1.4.1-beta.1",     "1.10.0",         "2.0.0",           "18446744073709551615.0.0"};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    for (std::size_t j = 0; j < chain.size(); ++j) {
      const auto expected = i <=> j;
      EXPECT_EQ(precedence(v(chain[i]), v(chain[j])), expected) << chain[i] << " vs " << chain[j];
      EXPECT_EQ(v(chain[i]) <=> v(chain[j]), expected) << chain[i] << " vs " << chain[j];
    }
  }
  EXPECT_LT(v("1.0.0-99999999999999999998"), v("1.0.0-99999999999999999999"));
  EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
  EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-a"));
  EXPECT_LT(v("1.0.0-B"), v("1.0.0-a"));  // ASCII order: upper case first
}

struct SamenessCase {
  const char* a;
  const char* b;
  bool same_precedence;
  bool identical;
};

void PrintTo(const SamenessCase& c, std::ostream* os) { *os << c.a << " vs " << c.b; }

class VersionSameness : public testing::TestWithParam<SamenessCase> {};

TEST_P(VersionSameness, PrecedenceIgnoresBuildIdentityDoesNot) {
  const SamenessCase& c = GetParam();
  const Version a = v(c.a);
  const Version b = v(c.b);
  EXPECT_EQ(a == b, c.same_precedence);
  EXPECT_EQ(precedence(a, b) == 0, c.same_precedence);
  EXPECT_EQ(identical(a, b), c.identical);
  EXPECT_EQ(identical(b, a), c.identical);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, VersionSameness,
    testing::Values(SamenessCase{"1.4.0", "1.4.0", true, true},
                    SamenessCase{"1.0.0+a", "1.0.0+b", true, false},
                    SamenessCase{"1.0.0", "1.0.0+a", true, false},
                    SamenessCase{"1.0.0+a.b", "1.0.0+a", true, false},
                    SamenessCase{"1.0.0-rc.1+x", "1.0.0-rc.1+x", true, true},
                    SamenessCase{"1.0.0-rc.1", "1.0.0", false, false},
                    SamenessCase{"1.4.1-beta.1", "1.4.0", false, false}));

}  // namespace
}  // namespace tavrin::semver
