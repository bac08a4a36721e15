// Proof that a package is the one the release was signed for: the minisign
// signature from the manifest, checked with the configured public key, and
// the version the signature names.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "updater/release/minisign/minisign.h"
#include "updater/error.h"

namespace tavrin::updater {

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_utf8(std::span<const std::uint8_t> bytes);

// The trusted comment's "version:" field against the announced version
// (both without leading "v"s; compared as semantic versions, build
// metadata included, when both parse, otherwise as text). The field is
// required: without it, anything the key ever signed could be announced
// as any release.
std::expected<void, Error> check_signed_version(const minisign::TrustedComment& comment,
                                                std::string_view announced_version);

// Verifies a package whose bytes arrive in pieces. A pre-hashed signature
// is checked as the bytes arrive (update()), so only the hash state is
// kept; a legacy one signs the raw bytes and is checked over the whole
// package in finish(). Belongs to one thread at a time.
class PackageVerifier {
 public:
  // Decodes the key (base64 of a minisign public key file, UTF-8) and the
  // signature (base64 of a signature file, UTF-8) and checks that the
  // signature names this key. Errors carry the minisign and base64 texts.
  static std::expected<PackageVerifier, Error> create(std::string_view pubkey_base64,
                                                      std::string_view signature_base64);

  // Whether update() does anything: the signature is pre-hashed.
  bool hashes_as_bytes_arrive() const { return streaming_.has_value(); }

  void update(std::span<const std::uint8_t> chunk);

  // `package`: every byte, the same ones update() saw. Checks the signature
  // over them and the global signature, then the signed version.
  std::expected<void, Error> finish(std::span<const std::uint8_t> package,
                                    std::string_view announced_version);

 private:
  PackageVerifier(minisign::PublicKey key, minisign::Signature signature,
                  std::optional<minisign::Verifier> streaming)
      : key_(std::move(key)), signature_(std::move(signature)), streaming_(std::move(streaming)) {}

  minisign::PublicKey key_;
  minisign::Signature signature_;
  std::optional<minisign::Verifier> streaming_;  // pre-hashed signatures
  std::uint64_t streamed_ = 0;
};

// The whole check over bytes already at hand.
std::expected<void, Error> verify_package(std::span<const std::uint8_t> package,
                                          std::string_view pubkey_base64,
                                          std::string_view signature_base64,
                                          std::string_view announced_version);

}  // namespace tavrin::updater
