// Package verification against keys and signatures made by the minisign
// program: both algorithms, the signed-version rules, and the texts of
// every refusal.
#include "updater/release/verify.h"

#include <gtest/gtest.h>

#include <random>

#include "updater/release/minisign/base64.h"
#include "tests/unit/updater/support/test_support.h"

namespace tavrin::updater {
namespace {

using test::SigningKey;

constexpr const char* kOtherKey =
    "The signature was created with a different key than the one provided";
constexpr const char* kFailed = "The signature verification failed";
constexpr const char* kMissing =
    "The update signature does not specify the version it was signed for: every update must be "
    "signed with `version:<version>` in its trusted comment, equal to the version the update "
    "endpoint announced. Re-sign and re-publish this release with its version.";

std::string mismatch(const char* signed_version, const char* announced) {
  return std::string("The update was signed for version ") + signed_version +
         " but the update endpoint announced version " + announced +
         ". The endpoint response may have been tampered with to force installing a different "
         "release.";
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class PackageVerification : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    key_ = new SigningKey(dir_->path(), "release");
    other_ = new SigningKey(dir_->path(), "other");
    std::mt19937 rng(7);
    package_.resize(300'000);
    for (char& c : package_) c = static_cast<char>(rng());
    test::write_file(*dir_ / "package.exe", package_);
  }
  static void TearDownTestSuite() {
    delete other_;
    delete key_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(key_->error().empty()) << key_->error();
    ASSERT_TRUE(other_->error().empty()) << other_->error();
  }

  static std::string sign(SigningKey::Algorithm algorithm, std::optional<std::string> comment,
                          const SigningKey& key = *key_) {
    auto signature = key.sign(*dir_ / "package.exe", algorithm, comment);
    EXPECT_TRUE(signature.has_value());
    return signature.value_or("");
  }

  // Verifies in one call and in pieces; both must agree.
  static std::expected<void, Error> verify(const std::string& signature, const char* announced,
                                           const std::string& pubkey = "") {
    const std::string key = pubkey.empty() ? key_->pubkey_base64() : pubkey;
    auto whole = verify_package(bytes_of(package_), key, signature, announced);
    auto verifier = PackageVerifier::create(key, signature);
    std::expected<void, Error> pieces;
    if (!verifier) {
      pieces = std::unexpected(verifier.error());
    } else {
      for (std::size_t at = 0; at < package_.size(); at += 65536) {
        verifier->update(
            bytes_of(package_).subspan(at, std::min<std::size_t>(65536, package_.size() - at)));
      }
      pieces = verifier->finish(bytes_of(package_), announced);
    }
    EXPECT_EQ(whole.has_value(), pieces.has_value());
    if (!whole && !pieces) {
      EXPECT_EQ(whole.error().message, pieces.error().message);
    }
    return whole;
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline SigningKey* key_ = nullptr;
  static inline SigningKey* other_ = nullptr;
  static inline std::string package_;
};

struct SignedVersionCase {
  const char* name;
  std::optional<std::string> trusted_comment;  // none: minisign's default
  const char* announced;
  std::string error;  // empty: verifies
};

class SignedVersion
    : public PackageVerification,
      public testing::WithParamInterface<std::tuple<SigningKey::Algorithm, SignedVersionCase>> {};

TEST_P(SignedVersion, Table) {
  const auto& [algorithm, c] = GetParam();
  auto result = verify(sign(algorithm, c.trusted_comment), c.announced);
  if (c.error.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error().message;
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedVersion,
    testing::Combine(
        testing::Values(SigningKey::Algorithm::kLegacy, SigningKey::Algorithm::kPrehashed),
        testing::Values(SignedVersionCase{"SameVersion", "timestamp:1700000000\tversion:1.5.0",
                                          "1.5.0", ""},
                        // minisign's default trusted comment names no version.
                        SignedVersionCase{"NoVersionField", std::nullopt, "1.5.0", kMissing},
                        SignedVersionCase{"NoVersionFieldAnnouncedAsNewer", std::nullopt, "9.9.9",
                                          kMissing},
                        SignedVersionCase{"OtherVersion", "version:1.5.0\tfile:package.exe",
                                          "1.5.1", mismatch("1.5.0", "1.5.1")},
                        SignedVersionCase{"LeadingVs", "version:vv1.5.0", "1.5.0", ""},
                        SignedVersionCase{"BuildMetadataCounts", "version:1.5.0+b.2", "1.5.0",
                                          mismatch("1.5.0+b.2", "1.5.0")},
                        SignedVersionCase{"NotSemverComparedAsText", "version:nightly", "1.5.0",
                                          mismatch("nightly", "1.5.0")},
                        SignedVersionCase{"OnlyTheExactFieldName", "myversion:9.9.9\tversion:1.5.0",
                                          "1.5.0", ""},
                        SignedVersionCase{"SimilarNameIsNotTheField", "versions:1.5.0", "1.5.0",
                                          kMissing})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == SigningKey::Algorithm::kLegacy ? "Legacy"
                                                                                   : "Prehashed") +
             std::get<1>(info.param).name;
    });

TEST_F(PackageVerification, AnotherKeysSignatureIsRefusedByName) {
  for (auto algorithm : {SigningKey::Algorithm::kLegacy, SigningKey::Algorithm::kPrehashed}) {
    auto result = verify(sign(algorithm, "version:1.5.0", *other_), "1.5.0");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, kOtherKey);
  }
}

TEST_F(PackageVerification, ChangedBytesOrCommentFail) {
  for (auto algorithm : {SigningKey::Algorithm::kLegacy, SigningKey::Algorithm::kPrehashed}) {
    const std::string signature = sign(algorithm, "version:1.5.0");
    std::string changed = package_;
    changed[123456] ^= 1;
    auto result =
        verify_package(bytes_of(changed), key_->pubkey_base64(), signature, "1.5.0");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, kFailed);

    // The trusted comment is bound by the global signature.
    auto text = minisign::decode_base64(signature);
    ASSERT_TRUE(text.has_value());
    std::string sig_text(text->begin(), text->end());
    const auto at = sig_text.find("version:1.5.0");
    ASSERT_NE(at, std::string::npos);
    sig_text.replace(at, 13, "version:1.6.0");
    result = verify_package(bytes_of(package_), key_->pubkey_base64(), test::base64(sig_text),
                            "1.6.0");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, kFailed);
  }
}

TEST_F(PackageVerification, WhatWasStreamedMustBeWhatIsHandedOut) {
  auto verifier = PackageVerifier::create(key_->pubkey_base64(),
                                          sign(SigningKey::Algorithm::kPrehashed, "version:1.5.0"));
  ASSERT_TRUE(verifier.has_value());
  verifier->update(bytes_of(package_).first(1000));
  auto result = verifier->finish(bytes_of(package_), "1.5.0");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, kFailed);
}

TEST_F(PackageVerification, DecodingErrorsOfKeyAndSignature) {
  const std::string good = sign(SigningKey::Algorithm::kPrehashed, "version:1.5.0");
  const std::string key = key_->pubkey_base64();
  struct Case {
    std::string pubkey, signature, error;
  };
  const Case cases[] = {
      {"!" + key.substr(1), good, "Invalid symbol 33, offset 0."},
      {key.substr(0, key.size() - 3), good,
       "Invalid input length: " + std::to_string(key.size() - 3)},
      {key, good.substr(0, good.size() - 1), "Invalid padding"},
      {key, "QR==", "Invalid last symbol 82, offset 1."},
      {test::base64("untrusted comment: x\nnot a key\n"), good, "Invalid symbol 32, offset 3."},
      {test::base64("just text"), good, "Invalid encoding in minisign data"},
      {test::base64("untrusted comment: \xff\xfe\n"), good,
       "The updater public key is not text: it must be the base64 of a minisign public key file"},
      {key, test::base64("\xc0\x80 overlong"),
       "The update signature could not be decoded as text: it must be the base64 of the package's "
       "minisign signature file, exactly as minisign wrote it"},
      {key, test::base64("a signature file it is not"), "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    auto result = verify_package(bytes_of(package_), c.pubkey, c.signature, "1.5.0");
    ASSERT_FALSE(result.has_value()) << c.error;
    EXPECT_EQ(result.error().kind, ErrorKind::kSignature);
    EXPECT_EQ(result.error().message, c.error);
  }
}

TEST(Utf8, WellFormedOnly) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"plain ascii", true},
      {"caf\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"\xc0\x80", false},
      {"\xc1\xbf", false},
      {"\xe0\x80\x80", false},
      {"\xed\xa0\x80", false},
      {"\xf0\x80\x80\x80", false},
      {"\xf4\x90\x80\x80", false},
      {"\xf5\x80\x80\x80", false},
      {"\x80", false},
      {"\xc3", false},
      {"\xe2\x82", false},
      {"\xe2\x28\xa1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_utf8(bytes_of(c.bytes)), c.ok) << c.bytes;
}

}  // namespace
}  // namespace tavrin::updater
