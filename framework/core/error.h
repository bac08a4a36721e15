// The one error type of the application layer: a description for people.
#pragma once

#include <string>

namespace tavrin::app {

struct Error {
  std::string message;
};

}  // namespace tavrin::app
