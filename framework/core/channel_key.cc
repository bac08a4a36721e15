#include "framework/core/channel_key.h"

#include <cerrno>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/random.h>
#elif defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#error "no random source for this platform"
#endif

namespace tavrin::app {
namespace {

std::expected<void, Error> fill_random(std::uint8_t* data, std::size_t size) {
#if defined(__linux__)
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(data + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error{std::string("getrandom failed: ") + std::strerror(errno)});
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
#else
  if (BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    return std::unexpected(Error{"BCryptGenRandom failed"});
  }
  return {};
#endif
}

}  // namespace

std::expected<std::string, Error> random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  if (auto ok = fill_random(raw.data(), raw.size()); !ok) return std::unexpected(ok.error());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes);
  for (auto b : raw) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xf];
  }
  // Key material leaves no copy behind in the freed buffer.
  volatile std::uint8_t* wipe = raw.data();
  for (std::size_t i = 0; i < raw.size(); ++i) wipe[i] = 0;
  return text;
}

std::expected<ChannelKey, Error> ChannelKey::draw() {
  auto text = random_hex(kBytes);
  if (!text) return std::unexpected(text.error());
  return ChannelKey(std::move(*text));
}

std::optional<ChannelKey> ChannelKey::from_text(std::string_view text) {
  if (text.size() != kTextLength) return std::nullopt;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return ChannelKey(std::string(text));
}

bool ChannelKey::matches(std::string_view candidate) const {
  return equal_constant_time(text_, candidate);
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace tavrin::app
