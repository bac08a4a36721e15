// Starts an installer exactly as the shell's updater does (passive mode,
// relaunch on), with the given arguments standing for the shell's own:
//   installer_launch nsis <installer.exe> [arg...]
//   installer_launch msi <package.msi> [arg...]
// Prints "started" or "error <system text>".
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "updater/install/command_line.h"
#include "framework/win32/command_line.h"
#include "framework/win32/shell_execute.h"

namespace install = tavrin::updater::install;

int main() {
  // The system's UTF-16 command line, as the shell reads its own: a path or
  // argument beyond the ANSI code page arrives whole.
  const std::vector<std::string> argv = tavrin::win32::process_arguments();
  if (argv.size() < 3) return 2;
  const std::string kind = argv[1];
  if (kind != "nsis" && kind != "msi") return 2;
  install::InstallerOptions passive;
  for (std::size_t i = 3; i < argv.size(); ++i) passive.current_args.push_back(argv[i]);
  const char* root = std::getenv("SYSTEMROOT");
  auto command = install::installer_command(
      kind == "msi" ? install::InstallerFamily::kMsi : install::InstallerFamily::kNsis, argv[2],
      passive, root ? std::optional<std::string>(root) : std::nullopt);
  if (!command) {
    std::printf("refused %s\n", command.error().message.c_str());
    return 0;
  }
  auto result = tavrin::win32::start_installer(command->file, command->parameters());
  if (result) {
    std::printf("started\n");
  } else {
    std::printf("error %s\n", result.error().message.c_str());
  }
  return 0;
}
