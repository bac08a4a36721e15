// The error type of update installation. `message` is the display text
// (the update check task prints it after its prefix); `kind` lets callers
// and tests tell cases apart without matching texts.
//
// Foreign error sources are translated in one place each: errno here
// (from_errno), libzip in zip_package.cc.
#pragma once

#include <string>

namespace tavrin::updater::install {

enum class ErrorKind {
  kInvalidFormat,      // the package bytes are no known kind
  kBinaryNotFound,     // a ZIP package without an installer
  kAmbiguousArchive,   // a ZIP package with more than one installer
  kUnsafeArchive,      // an entry that would leave the directory, a link, a cap exceeded
  kZip,                // libzip refused the archive or an entry
  kTempDir,            // the temporary directory could not be made
  kTooManyTempFiles,   // every random name tried was taken
  kIo,                 // a system call failed
  kLaunch,             // the installer could not be started
  kUnsupported,        // this package or bundle cannot be installed on this system
};

struct Error {
  ErrorKind kind;
  std::string message;
  // The system's error number when the system reported the failure, else 0.
  int os_code = 0;

  static Error invalid_format();
  static Error binary_not_found();
  static Error temp_dir();
  static Error too_many_temp_files();
  // "<system text> (os error <n>)".
  static Error from_errno(int code, ErrorKind kind = ErrorKind::kIo);
};

}  // namespace tavrin::updater::install
