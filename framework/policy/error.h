// The error of building permission data: a description for people, such as
// "invalid window pattern '[main': unclosed '[' at offset 0".
#pragma once

#include <string>

namespace tavrin::acl {

struct Error {
  std::string message;
};

}  // namespace tavrin::acl
