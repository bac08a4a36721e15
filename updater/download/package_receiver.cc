#include "updater/download/package_receiver.h"

#include <cstdint>
#include <utility>

namespace tavrin::updater {
namespace {

// Below this a warming thread costs more than it saves.
constexpr std::uint64_t kWarmFrom = std::uint64_t{1} << 20;

}  // namespace

PackageReceiver::PackageReceiver(PackageVerifier verifier) : verifier_(std::move(verifier)) {
  if (verifier_.hashes_as_bytes_arrive()) hasher_.emplace(verifier_);
}

bool PackageReceiver::expect(std::uint64_t size) {
  if (size > SIZE_MAX) return false;
  let_go_of_block();
  if (!package_.reserve(static_cast<std::size_t>(size))) return false;
  if (size >= kWarmFrom) warmer_.emplace(package_.block());
  return true;
}

bool PackageReceiver::append(std::span<const std::uint8_t> chunk) {
  if (!package_.fits(chunk.size())) let_go_of_block();
  if (!package_.append(chunk)) return false;
  if (hasher_) hasher_->publish(package_.bytes());
  return true;
}

void PackageReceiver::let_go_of_block() {
  warmer_.reset();
  if (hasher_) hasher_->wait_idle();
}

std::expected<PackageBytes, Error> PackageReceiver::finish(std::string_view announced_version) {
  warmer_.reset();
  if (hasher_) hasher_->finish();
  auto verified = verifier_.finish(package_.bytes(), announced_version);
  if (!verified) return std::unexpected(verified.error());
  return std::move(package_);
}

}  // namespace tavrin::updater
