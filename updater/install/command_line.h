// The command lines that start a Windows installer: the file to start and
// its argument list, for NSIS installers and for MSI packages (through
// msiexec), in the three install modes. Pure functions, portable, so the
// Windows launcher only has to hand the result to the system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/install/install_mode.h"

namespace tavrin::updater::install {

enum class InstallerFamily { kNsis, kMsi };

struct InstallerOptions {
  InstallMode mode = InstallMode::kPassive;
  // Ask the installer to start the new version when it is done.
  bool relaunch = true;
  // The shell's own arguments without the program path, in order.
  std::vector<std::string> current_args;
  // Passed through unchanged.
  std::vector<std::string> extra_args;
};

// Windows command-line quoting (the rules CommandLineToArgvW reads back):
// always enclosed in double quotes; a double quote inside gets a backslash;
// backslashes directly before a double quote or before the closing quote
// are doubled.
std::string quote_windows_argument(std::string_view arg);

// One current argument inside the LAUNCHAPPARGS value: double quotes
// doubled; then "" becomes four double quotes, text with neither space nor
// double quote stays as it is, "-name=value" becomes -name=""value"", and
// anything else is enclosed in two double quotes on each side.
std::string escape_msi_launch_argument(std::string_view arg);

// NSIS flag of the mode ("/P", "/S", nothing for basicUi), "/UPDATE"; with
// relaunch: "/R" (quiet and passive only), "/ARGS" and each current
// argument quoted; then the extra arguments.
std::vector<std::string> nsis_arguments(const InstallerOptions& options);

// "/i", the package path in double quotes, the msiexec flag of the mode
// ("/qb+", "/quiet", "/passive"), "/promptrestart", the extra arguments;
// with relaunch: "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS="<escaped args>".
std::vector<std::string> msi_arguments(std::string_view package_path,
                                       const InstallerOptions& options);

// `system_root` followed by "\System32\msiexec.exe", or "msiexec.exe"
// when the variable could not be read.
std::string msiexec_path(const std::optional<std::string>& system_root);

// The arguments joined by single spaces.
std::string join_arguments(std::span<const std::string> args);

struct LaunchCommand {
  std::string file;                // what to start
  std::vector<std::string> arguments;
  std::string parameters() const;  // join_arguments(arguments)
};

// For an NSIS installer the installer file itself; for an MSI package
// msiexec with the package.
LaunchCommand installer_command(InstallerFamily family, const std::string& installer_path,
                                const InstallerOptions& options,
                                const std::optional<std::string>& system_root);

}  // namespace tavrin::updater::install
