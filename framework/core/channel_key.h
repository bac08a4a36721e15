// The per-launch secret of the page command channel: drawn from the
// system's random source when the application builder is created, handed
// only to the channel's page end (a module in the engine's web processes on
// WebKitGTK, a closure-held script on WebView2), and checked on every
// message the host receives.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/error.h"

namespace tavrin::app {

class ChannelKey {
 public:
  static constexpr std::size_t kBytes = 32;
  static constexpr std::size_t kTextLength = 2 * kBytes;

  // A fresh key from the operating system's random source.
  static std::expected<ChannelKey, Error> draw();
  // The key whose text() is `text`; none for anything else.
  static std::optional<ChannelKey> from_text(std::string_view text);

  // Lower-case hex, kTextLength characters: how scripts carry the key.
  const std::string& text() const { return text_; }

  // Whether `candidate` is this key's text. Takes the same time whatever
  // the position of the first difference.
  bool matches(std::string_view candidate) const;

 private:
  explicit ChannelKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Lower-case hex of `bytes` random bytes (for per-document tokens and the like).
std::expected<std::string, Error> random_hex(std::size_t bytes);

// Compares without an early exit on the first difference; the length is
// not secret.
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace tavrin::app
