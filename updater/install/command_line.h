// The command lines that start a Windows installer: the file to start and
// its argument list, for NSIS installers and for MSI packages (through
// msiexec), in the three install modes. Pure functions, portable, so the
// Windows launcher only has to hand the result to the system.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/install/error.h"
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

// One current argument inside the LAUNCHAPPARGS value, which msiexec reads
// as a quoted property value ("" for each double quote) and the program
// then splits by the Windows rules: text with no space, tab or double
// quote stays as it is; "-name=value" (a name without those) becomes
// -name= and the value in Windows quoting; anything else is in Windows
// quoting (quote_windows_argument); then every double quote is doubled.
std::string escape_msi_launch_argument(std::string_view arg);

// Where an NSIS installer's start-up code would read one of its own
// switches (/S, /NCRC, /D=) in `parameters`, its command line after the
// program path: the offsets of each switch's "/". NSIS honours double
// quotes only as token delimiters, without any escape, so text inside a
// quoted argument can surface as a switch.
std::vector<std::size_t> nsis_switch_offsets(std::string_view parameters);

// Whether `args` can follow "/ARGS" on an NSIS installer's command line
// unchanged: none of them, quoted, may let the installer read a switch.
// The error names the first argument that would.
std::expected<void, Error> check_nsis_launch_arguments(std::span<const std::string> args);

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
// msiexec with the package. Refuses (kLaunch) to relaunch an NSIS install
// with arguments check_nsis_launch_arguments() refuses: they are never
// altered to fit.
std::expected<LaunchCommand, Error> installer_command(InstallerFamily family,
                                                      const std::string& installer_path,
                                                      const InstallerOptions& options,
                                                      const std::optional<std::string>& system_root);

}  // namespace tavrin::updater::install
