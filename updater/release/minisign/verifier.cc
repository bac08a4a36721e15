// Signature verification with libsodium.
#include "updater/release/minisign/minisign.h"

#include <sodium.h>

#include <array>
#include <vector>

namespace tavrin::minisign {
namespace {

constexpr std::size_t kHashBytes = 64;  // BLAKE2b-512
static_assert(kHashBytes <= crypto_generichash_BYTES_MAX);

std::unexpected<Error> verification_failed() {
  return std::unexpected(Error{"The signature verification failed"});
}

// sodium_init() once per process; C++ makes the static's initialisation
// thread-safe. A library that cannot initialise verifies nothing.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// What must hold before any bytes are looked at.
std::expected<void, Error> ready_to_verify(const PublicKey& key, const Signature& signature) {
  if (key.key_id() != signature.key_id()) {
    return std::unexpected(
        Error{"The signature was created with a different key than the one provided"});
  }
  if (!sodium_ready()) return verification_failed();
  return {};
}

}  // namespace

Verifier::Verifier(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature) {
  if (signature_.algorithm() == Algorithm::kPrehashed) {
    crypto_generichash_init(&hash_state_, nullptr, 0, kHashBytes);
  }
}

std::expected<Verifier, Error> Verifier::create(const PublicKey& key, const Signature& signature) {
  if (auto ready = ready_to_verify(key, signature); !ready) {
    return std::unexpected(std::move(ready.error()));
  }
  return Verifier(key, signature);
}

void Verifier::update(std::span<const std::uint8_t> chunk) {
  if (finished_ || chunk.empty()) return;
  if (signature_.algorithm() == Algorithm::kPrehashed) {
    crypto_generichash_update(&hash_state_, chunk.data(), chunk.size());
  } else {
    legacy_bytes_.insert(legacy_bytes_.end(), chunk.begin(), chunk.end());
  }
}

void Verifier::update(std::string_view chunk) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
}

std::expected<TrustedComment, Error> Verifier::finish() {
  if (finished_) return verification_failed();
  finished_ = true;
  if (signature_.algorithm() == Algorithm::kLegacy) {
    auto result = check(key_, signature_, legacy_bytes_);
    legacy_bytes_ = {};
    return result;
  }
  std::array<std::uint8_t, kHashBytes> hash;
  crypto_generichash_final(&hash_state_, hash.data(), hash.size());
  return check(key_, signature_, hash);
}

std::expected<TrustedComment, Error> Verifier::check(const PublicKey& key,
                                                     const Signature& signature,
                                                     std::span<const std::uint8_t> signed_message) {
  if (crypto_sign_verify_detached(signature.signature_.data(), signed_message.data(),
                                  signed_message.size(), key.key_.data()) != 0) {
    return verification_failed();
  }
  // The global signature binds the trusted comment to this signature.
  std::vector<std::uint8_t> global_message(signature.signature_.begin(),
                                           signature.signature_.end());
  global_message.insert(global_message.end(), signature.trusted_comment_.begin(),
                        signature.trusted_comment_.end());
  if (crypto_sign_verify_detached(signature.global_signature_.data(), global_message.data(),
                                  global_message.size(), key.key_.data()) != 0) {
    return verification_failed();
  }
  return TrustedComment(signature.trusted_comment_);
}

std::expected<TrustedComment, Error> verify(const PublicKey& key, const Signature& signature,
                                            std::span<const std::uint8_t> data) {
  if (auto ready = ready_to_verify(key, signature); !ready) {
    return std::unexpected(std::move(ready.error()));
  }
  if (signature.algorithm() == Algorithm::kLegacy) return Verifier::check(key, signature, data);
  std::array<std::uint8_t, kHashBytes> hash;
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
  return Verifier::check(key, signature, hash);
}

std::expected<TrustedComment, Error> verify(const PublicKey& key, const Signature& signature,
                                            std::string_view data) {
  return verify(key, signature,
                std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace tavrin::minisign
