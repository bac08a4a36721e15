// The one error type of base64 decoding and minisign parsing/verification.
#pragma once

#include <string>

namespace tavrin::minisign {

// `message` is the display text shown to people; base64 errors reach the
// caller of the minisign functions unchanged.
struct Error {
  std::string message;
};

}  // namespace tavrin::minisign
