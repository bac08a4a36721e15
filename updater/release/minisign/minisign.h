// Minisign public keys and signatures, and their verification (Ed25519 via
// libsodium).
//
// A public key file is two lines: "untrusted comment: <text>" and the base64
// of "Ed" || key id (8 bytes) || Ed25519 public key (32 bytes).
// A signature file is four lines: "untrusted comment: <text>"; the base64 of
// algorithm (2 bytes) || key id (8) || Ed25519 signature (64); "trusted
// comment: <text>"; the base64 of the global signature (64), which signs
// signature || trusted comment text. Algorithm "Ed" (legacy) signs the raw
// bytes; "ED" (pre-hashed) signs their BLAKE2b-512 hash.
// Lines end with "\n" or "\r\n" (the last line's ending may be missing);
// comment texts are at most 1024 (untrusted) / 8192 (trusted) bytes with no
// control characters other than tab.
//
// Error texts (Error::message), exactly:
//   malformed file or line        "Invalid encoding in minisign data"
//   bad base64 in a line or in the base64 form of a file: the base64 error
//   algorithm other than Ed / ED  "Unexpected signature algorithm"
//   key ids differ                "The signature was created with a different
//                                  key than the one provided"
//   either signature wrong        "The signature verification failed"
//
// Keys, signatures and trusted comments are immutable values, safe to share
// between threads. A Verifier belongs to one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sodium/crypto_generichash.h>

#include "updater/release/minisign/error.h"

namespace tavrin::minisign {

using KeyId = std::array<std::uint8_t, 8>;

enum class Algorithm {
  kLegacy,     // "Ed": signs the raw bytes, so verifying needs all of them
  kPrehashed,  // "ED": signs the BLAKE2b-512 hash, so bytes can stream through
};

class PublicKey {
 public:
  // `file_text`: the text of a public key file.
  static std::expected<PublicKey, Error> parse(std::string_view file_text);
  // `base64_text`: the base64 of a whole public key file (how the program
  // carries its key).
  static std::expected<PublicKey, Error> parse_base64(std::string_view base64_text);

  const KeyId& key_id() const { return key_id_; }
  const std::string& untrusted_comment() const { return untrusted_comment_; }

 private:
  friend class Verifier;
  PublicKey() = default;

  KeyId key_id_{};
  std::array<std::uint8_t, 32> key_{};
  std::string untrusted_comment_;
};

class Signature {
 public:
  // `file_text`: the text of a signature file (".minisig").
  static std::expected<Signature, Error> parse(std::string_view file_text);
  // `base64_text`: the base64 of a whole signature file.
  static std::expected<Signature, Error> parse_base64(std::string_view base64_text);

  Algorithm algorithm() const { return algorithm_; }
  const KeyId& key_id() const { return key_id_; }
  const std::string& untrusted_comment() const { return untrusted_comment_; }
  // The trusted comment is deliberately not readable here: only a
  // successful verification hands it out (as TrustedComment).

 private:
  friend class Verifier;
  Signature() = default;

  Algorithm algorithm_ = Algorithm::kPrehashed;
  KeyId key_id_{};
  std::array<std::uint8_t, 64> signature_{};
  std::string trusted_comment_;
  std::array<std::uint8_t, 64> global_signature_{};
  std::string untrusted_comment_;
};

// The trusted comment of a signature that verified.
class TrustedComment {
 public:
  const std::string& text() const { return text_; }
  // minisign's comments are tab-separated "name:value" fields, e.g.
  // "timestamp:1700000000\tfile:app.tar.gz\tversion:1.5.0". Returns the
  // value of the first field called `name` ("version" → "1.5.0"), or
  // nullopt. The view points into this object.
  std::optional<std::string_view> field(std::string_view name) const;

 private:
  friend class Verifier;
  explicit TrustedComment(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// Verifies bytes as they arrive: create(), update() with each chunk, then
// finish() once (update() after that is ignored). For a pre-hashed ("ED")
// signature only a hash state is kept. A legacy ("Ed") signature covers the
// raw bytes, which can only be checked with all of them at hand, so for it
// the verifier keeps a copy of everything fed to it until finish(); callers
// that cannot afford that check Signature::algorithm() first. The verifier
// holds its own copies of key and signature.
class Verifier {
 public:
  // Fails early when the signature names a different key.
  static std::expected<Verifier, Error> create(const PublicKey& key, const Signature& signature);

  void update(std::span<const std::uint8_t> chunk);
  void update(std::string_view chunk);
  // Checks the signature over everything passed to update() and the global
  // signature over the trusted comment. A second call fails.
  std::expected<TrustedComment, Error> finish();

 private:
  friend std::expected<TrustedComment, Error> verify(const PublicKey&, const Signature&,
                                                     std::span<const std::uint8_t>);
  Verifier(const PublicKey& key, const Signature& signature);
  // Both signature checks, given what the signature signs (the bytes, or
  // their hash).
  static std::expected<TrustedComment, Error> check(const PublicKey& key,
                                                    const Signature& signature,
                                                    std::span<const std::uint8_t> signed_message);

  PublicKey key_;
  Signature signature_;
  crypto_generichash_state hash_state_{};  // pre-hashed only
  std::vector<std::uint8_t> legacy_bytes_;  // legacy only
  bool finished_ = false;
};

// One call over a whole buffer; either algorithm, nothing copied.
std::expected<TrustedComment, Error> verify(const PublicKey& key, const Signature& signature,
                                            std::span<const std::uint8_t> data);
std::expected<TrustedComment, Error> verify(const PublicKey& key, const Signature& signature,
                                            std::string_view data);

}  // namespace tavrin::minisign
