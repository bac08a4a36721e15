// Receives a package's body into memory and verifies it, keeping the
// receiving thread free for the bytes: the block for a known size is taken
// once and faulted in ahead on a thread of its own (PageWarmer), and a
// pre-hashed signature's hash runs on another, over the bytes in place
// (BufferHasher). A legacy signature is checked over the whole package at
// the end. The bytes are handed out only after every check holds.
//
// Belongs to the receiving thread; not movable (the helpers point into it).
// Destroying it at any point stops and joins the helpers and frees
// everything.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "updater/download/buffer_hasher.h"
#include "updater/error.h"
#include "updater/download/package_bytes.h"
#include "updater/download/page_warmer.h"
#include "updater/release/verify.h"

namespace tavrin::updater {

class PackageReceiver {
 public:
  explicit PackageReceiver(PackageVerifier verifier);
  PackageReceiver(const PackageReceiver&) = delete;
  PackageReceiver& operator=(const PackageReceiver&) = delete;

  // Makes room for `size` bytes, the announced length, before the first
  // byte; a hint only, the body may turn out longer or shorter. False when
  // memory is short.
  bool expect(std::uint64_t size);
  // False when memory is short.
  bool append(std::span<const std::uint8_t> chunk);
  std::size_t size() const { return package_.size(); }

  // Once, after the last byte: the signature over the bytes and the global
  // signature, then the signed version; the bytes when all hold.
  std::expected<PackageBytes, Error> finish(std::string_view announced_version);

 private:
  // The helpers use the block in place: they stop using it before it may
  // move (the warmer ends, the hasher catches up).
  void let_go_of_block();

  // In this order, so that the helpers go before what they use.
  PackageBytes package_;
  std::optional<PageWarmer> warmer_;
  PackageVerifier verifier_;
  std::optional<BufferHasher> hasher_;
};

}  // namespace tavrin::updater
