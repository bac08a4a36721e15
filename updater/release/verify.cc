#include "updater/release/verify.h"

#include <string>

#include "updater/release/minisign/base64.h"
#include "standards/semver/semver.h"

namespace tavrin::updater {
namespace {

std::string_view strip_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

bool same_version(std::string_view a, std::string_view b) {
  auto va = semver::Version::parse(a);
  auto vb = semver::Version::parse(b);
  if (va && vb) return semver::identical(*va, *vb);
  return a == b;
}

// The text of a base64-encoded file, which must be UTF-8.
std::expected<std::string, Error> decode_text(std::string_view base64_text,
                                              std::string_view not_text_message) {
  auto bytes = minisign::decode_base64(base64_text);
  if (!bytes) return std::unexpected(Error::from_minisign(std::move(bytes.error())));
  if (!is_utf8(*bytes))
    return std::unexpected(Error{ErrorKind::kSignature, std::string(not_text_message)});
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

bool is_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xbf;  // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;   // overlong
      if (lead == 0xed) high = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;   // overlong
      if (lead == 0xf4) high = 0x8f;  // above U+10FFFF
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xbf) return false;
    }
    i += length;
  }
  return true;
}

std::expected<void, Error> check_signed_version(const minisign::TrustedComment& comment,
                                                std::string_view announced_version) {
  const auto signed_version = comment.field("version");
  if (!signed_version) return std::unexpected(Error::signed_version_missing());
  const std::string_view signed_text = strip_v(*signed_version);
  const std::string_view announced_text = strip_v(announced_version);
  if (!same_version(signed_text, announced_text)) {
    return std::unexpected(Error::signed_version_mismatch(signed_text, announced_text));
  }
  return {};
}

std::expected<PackageVerifier, Error> PackageVerifier::create(std::string_view pubkey_base64,
                                                              std::string_view signature_base64) {
  auto key_text = decode_text(pubkey_base64,
                              "The updater public key is not text: it must be the base64 of a "
                              "minisign public key file");
  if (!key_text) return std::unexpected(key_text.error());
  auto key = minisign::PublicKey::parse(*key_text);
  if (!key) return std::unexpected(Error::from_minisign(std::move(key.error())));

  auto signature_text = decode_text(signature_base64,
                                    "The update signature could not be decoded as text: it must "
                                    "be the base64 of the package's minisign signature file, "
                                    "exactly as minisign wrote it");
  if (!signature_text) return std::unexpected(signature_text.error());
  auto signature = minisign::Signature::parse(*signature_text);
  if (!signature) return std::unexpected(Error::from_minisign(std::move(signature.error())));

  // Checks the key id now, whichever the algorithm.
  auto verifier = minisign::Verifier::create(*key, *signature);
  if (!verifier) return std::unexpected(Error::from_minisign(std::move(verifier.error())));
  std::optional<minisign::Verifier> streaming;
  if (signature->algorithm() == minisign::Algorithm::kPrehashed) streaming = std::move(*verifier);
  return PackageVerifier(std::move(*key), std::move(*signature), std::move(streaming));
}

void PackageVerifier::update(std::span<const std::uint8_t> chunk) {
  if (!streaming_) return;
  streaming_->update(chunk);
  streamed_ += chunk.size();
}

std::expected<void, Error> PackageVerifier::finish(std::span<const std::uint8_t> package,
                                                   std::string_view announced_version) {
  std::expected<minisign::TrustedComment, minisign::Error> comment =
      std::unexpected(minisign::Error{"The signature verification failed"});
  if (streaming_) {
    // What was hashed must be exactly what is handed out.
    if (streamed_ == package.size()) comment = streaming_->finish();
  } else {
    comment = minisign::verify(key_, signature_, package);
  }
  if (!comment) return std::unexpected(Error::from_minisign(std::move(comment.error())));
  return check_signed_version(*comment, announced_version);
}

std::expected<void, Error> verify_package(std::span<const std::uint8_t> package,
                                          std::string_view pubkey_base64,
                                          std::string_view signature_base64,
                                          std::string_view announced_version) {
  auto verifier = PackageVerifier::create(pubkey_base64, signature_base64);
  if (!verifier) return std::unexpected(verifier.error());
  verifier->update(package);
  return verifier->finish(package, announced_version);
}

}  // namespace tavrin::updater
