#include "updater/install/error.h"

#include <system_error>

namespace tavrin::updater::install {

Error Error::invalid_format() {
  return {ErrorKind::kInvalidFormat, "invalid updater binary format"};
}

Error Error::binary_not_found() {
  return {ErrorKind::kBinaryNotFound, "binary for the current target not found in the archive"};
}

Error Error::temp_dir() {
  return {ErrorKind::kTempDir, "failed to create temporary directory"};
}

Error Error::too_many_temp_files() {
  return {ErrorKind::kTooManyTempFiles, "too many temporary files exist"};
}

Error Error::from_errno(int code, ErrorKind kind) {
  // The system category words the number as the system does, thread-safely.
  return {kind, std::system_category().message(code) + " (os error " + std::to_string(code) + ")",
          code};
}

}  // namespace tavrin::updater::install
