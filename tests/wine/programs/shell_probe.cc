// Starts programs through the shell as the updater and the opener do:
//   shell_probe nsis <program>            the passive NSIS command line
//   shell_probe msi <program> <package>   the passive MSI command line
//   shell_probe open <url> [program]      the opener
// For nsis and msi, <program> stands in for the installer (and for
// msiexec): it is started with exactly the parameter string the installer
// would get. Prints "file <what the updater would start>" for msi, then
// "started" or "error <system text>".
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "updater/install/command_line.h"
#include "framework/win32/shell_execute.h"

namespace install = tavrin::updater::install;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  std::expected<void, tavrin::app::Error> result;
  install::InstallerOptions passive;  // passive, relaunch on, no arguments
  if (mode == "nsis") {
    auto command = install::installer_command(install::InstallerFamily::kNsis, argv[2], passive,
                                              std::nullopt);
    if (!command) return 3;
    result = tavrin::win32::start_installer(argv[2], command->parameters());
  } else if (mode == "msi" && argc >= 4) {
    const char* root = std::getenv("SYSTEMROOT");
    auto command = install::installer_command(install::InstallerFamily::kMsi, argv[3], passive,
                                              root ? std::optional<std::string>(root) : std::nullopt);
    if (!command) return 3;
    std::printf("file %s\n", command->file.c_str());
    result = tavrin::win32::start_installer(argv[2], command->parameters());
  } else if (mode == "open") {
    std::optional<std::string> program;
    if (argc >= 4) program = argv[3];
    result = tavrin::win32::open_url(argv[2], program);
  } else {
    return 2;
  }
  if (result) {
    std::printf("started\n");
  } else {
    std::printf("error %s\n", result.error().message.c_str());
  }
  return 0;
}
