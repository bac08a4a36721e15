// Feeds arbitrary bytes to the base64 decoder and to both minisign file
// parsers, as file text and as base64 of a file. When a key and a signature
// both parse, verification runs too (it must fail cleanly, never crash).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/release/minisign/base64.h"
#include "updater/release/minisign/minisign.h"

using namespace tavrin::minisign;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto bytes = decode_base64(input); bytes && bytes->size() > size) __builtin_trap();

  auto key = PublicKey::parse(input);
  auto key_from_base64 = PublicKey::parse_base64(input);
  auto signature = Signature::parse(input);
  auto signature_from_base64 = Signature::parse_base64(input);

  // A key file and a signature file may share the input, split at the
  // first NUL byte.
  const std::size_t nul = input.find('\0');
  if (nul != std::string_view::npos) {
    auto split_key = PublicKey::parse(input.substr(0, nul));
    auto split_signature = Signature::parse(input.substr(nul + 1));
    if (split_key && split_signature) {
      (void)verify(*split_key, *split_signature, input);
      if (auto verifier = Verifier::create(*split_key, *split_signature)) {
        verifier->update(input.substr(0, size / 2));
        verifier->update(input.substr(size / 2));
        (void)verifier->finish();
      }
    }
  }
  return 0;
}
