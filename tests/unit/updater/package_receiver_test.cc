// The package receiver against real minisign signatures: bodies in uneven
// pieces (boundaries inside the hashing thread's slices), with the
// announced size right, missing, too small (the block moves while the hash
// runs) or too large; a changed byte late in the body; and receivers
// abandoned mid-way, as a failed transfer leaves them.
#include "updater/download/package_receiver.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/unit/updater/support/test_support.h"

namespace tavrin::updater {
namespace {

using test::SigningKey;

constexpr const char* kReceiveFailed = "The signature verification failed";

// Sizes cycled through; several cross the hasher's 1 MiB slices and the
// warmer's steps at odd offsets.
constexpr std::size_t kChunks[] = {1, 4095, 65536, (1 << 20) + 7, 333, 700'000, 16384, 2};

enum class Hint { kExact, kNone, kTooSmall, kTooLarge };

struct ReceiveCase {
  const char* name;
  Hint hint;
  std::size_t first_chunk;  // index into kChunks to start from
};

class PackageReceiving : public testing::TestWithParam<std::tuple<SigningKey::Algorithm, ReceiveCase>> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    key_ = new SigningKey(dir_->path(), "release");
    std::mt19937 rng(11);
    package_.resize((std::size_t{3} << 20) + 12345);
    for (char& c : package_) c = static_cast<char>(rng());
    test::write_file(*dir_ / "package.bin", package_);
    for (auto algorithm : {SigningKey::Algorithm::kLegacy, SigningKey::Algorithm::kPrehashed}) {
      signatures_[algorithm == SigningKey::Algorithm::kLegacy] =
          key_->sign(*dir_ / "package.bin", algorithm, "version:1.5.0").value_or("");
    }
  }
  static void TearDownTestSuite() {
    delete key_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(key_->error().empty()) << key_->error();
    ASSERT_FALSE(signatures_[0].empty() || signatures_[1].empty());
  }

  static std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }

  static PackageVerifier verifier(SigningKey::Algorithm algorithm) {
    auto made = PackageVerifier::create(key_->pubkey_base64(),
                                        signatures_[algorithm == SigningKey::Algorithm::kLegacy]);
    EXPECT_TRUE(made.has_value()) << made.error().message;
    return std::move(made).value();
  }

  // Feeds `body` in kChunks' sizes; stops after `stop_after` bytes when
  // given.
  static void feed(PackageReceiver& receiver, const std::string& body, std::size_t first_chunk,
                   std::size_t stop_after = SIZE_MAX) {
    std::size_t at = 0;
    for (std::size_t i = first_chunk; at < body.size() && at < stop_after; ++i) {
      const std::size_t n = std::min(kChunks[i % std::size(kChunks)], body.size() - at);
      ASSERT_TRUE(receiver.append(bytes_of(body).subspan(at, n)));
      at += n;
    }
  }

  static std::uint64_t hint_size(Hint hint) {
    switch (hint) {
      case Hint::kExact: return package_.size();
      case Hint::kTooSmall: return package_.size() / 3;
      case Hint::kTooLarge: return package_.size() + (1 << 20);
      case Hint::kNone: break;
    }
    return 0;
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline SigningKey* key_ = nullptr;
  static inline std::string package_;
  static inline std::string signatures_[2];  // pre-hashed, legacy
};

TEST_P(PackageReceiving, WholeBodyVerifiesAndAChangedLateByteFails) {
  const auto& [algorithm, c] = GetParam();
  std::string tampered = package_;
  tampered[tampered.size() - 10] ^= 0x20;
  for (const std::string* body : {&package_, &tampered}) {
    PackageReceiver receiver(verifier(algorithm));
    if (c.hint != Hint::kNone) {
      ASSERT_TRUE(receiver.expect(hint_size(c.hint)));
    }
    feed(receiver, *body, c.first_chunk);
    ASSERT_EQ(receiver.size(), body->size());
    auto result = receiver.finish("1.5.0");
    if (body == &package_) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      ASSERT_EQ(result->size(), package_.size());
      EXPECT_TRUE(std::ranges::equal(result->bytes(), bytes_of(package_)));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, kReceiveFailed);
    }
  }
}

// A transfer that fails mid-way drops its receiver with the helpers busy:
// they must stop and be joined (a hang here, or a leak under ASan, is the
// fault).
TEST_P(PackageReceiving, AbandonedMidWayStopsItsThreads) {
  const auto& [algorithm, c] = GetParam();
  for (std::size_t stop_after : {std::size_t{0}, std::size_t{1}, package_.size() / 2}) {
    PackageReceiver receiver(verifier(algorithm));
    if (c.hint != Hint::kNone) {
      ASSERT_TRUE(receiver.expect(hint_size(c.hint)));
    }
    feed(receiver, package_, c.first_chunk, stop_after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, PackageReceiving,
    testing::Combine(testing::Values(SigningKey::Algorithm::kPrehashed,
                                     SigningKey::Algorithm::kLegacy),
                     testing::Values(ReceiveCase{"ExactSize", Hint::kExact, 0},
                                     ReceiveCase{"NoSize", Hint::kNone, 3},
                                     ReceiveCase{"SizeTooSmall", Hint::kTooSmall, 1},
                                     ReceiveCase{"SizeTooLarge", Hint::kTooLarge, 5})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == SigningKey::Algorithm::kLegacy ? "Legacy_"
                                                                                    : "Prehashed_") +
             std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace tavrin::updater
