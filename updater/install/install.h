// Installing a downloaded, verified update package: the last act of the
// process on Windows, an in-place replacement on Linux.
//
// The caller (the update check task) fills InstallRequest from the
// available update and the application; nothing here reads the
// configuration or the application itself.
//
// Thread: any; every call blocks (file writes, the clean-up, the launch).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "updater/install/command_line.h"
#include "updater/install/error.h"
#include "updater/install/launcher.h"

namespace tavrin::updater::install {

struct InstallRequest {
  std::string product_name;  // the package information's product name ("Tavrin")
  std::string version;       // the announced version ("1.5.0")
  InstallMode install_mode = InstallMode::kPassive;  // `windows` . `installMode`
  std::vector<std::string> installer_args;          // `windows` . `installerArgs`
  bool relaunch = true;                              // ask the installer to start the new version
  std::vector<std::string> process_args;             // the shell's arguments, program path first
  // The shell's exit clean-up (AppHandle::cleanup_before_exit). Run just
  // before the installer is started; may be empty.
  std::function<void()> before_exit;
  // What the packaging marker says: "deb", "rpm", "appimage", "msi",
  // "nsis", or "unknown" when it names no family.
  std::string bundle_type = "unknown";
  // Linux form: the file to replace; empty means the running executable.
  std::filesystem::path executable;
};

struct PreparedInstaller {
  InstallerFamily family;
  std::filesystem::path directory;  // "<product>-<version>-updater-XXXXXX", mode 0700
  std::filesystem::path file;       // the installer inside it
};

// Steps 1 and 2 of the Windows form: recognises the package and writes it
// into a new private directory under `temp_parent`: an installer as
// "<product>-<version>-installer.exe" / ".msi" (mode 0600); a ZIP package
// checked whole first (zip_package.h), then extracted. Nothing is removed,
// after success or failure: the installer needs the files after the shell
// has gone.
std::expected<PreparedInstaller, Error> prepare_installer(const InstallRequest& request,
                                                          std::span<const std::uint8_t> package,
                                                          const std::filesystem::path& temp_parent);

// The command that starts the prepared installer (SYSTEMROOT read here);
// the refusal of installer_command() for arguments that cannot be handed on.
std::expected<LaunchCommand, Error> command_for(const InstallRequest& request,
                                                const PreparedInstaller& installer);

// The Windows form, portable: prepare_installer in the user's temporary
// directory, build the command, run before_exit, start the installer
// through `launcher`, and end the process with status 0 at once, not
// waiting for the installer. Returns only on failure.
//
// A failure before before_exit leaves the shell as it was. A launch
// failure comes after the clean-up: the window is closed and the modules'
// drop hooks have run, and that cannot be undone. The process keeps its
// event loop and its background tasks (the update check task reports the
// error and tries again in its next cycle, where a second clean-up does
// nothing), and it still ends through exit, restart or a later install;
// nothing is shown to the user until then.
std::expected<void, Error> run_installer(const InstallRequest& request,
                                         std::span<const std::uint8_t> package,
                                         const Launcher& launcher = launch_installer);

// The Linux form: for the "appimage" bundle an ELF package replaces the
// executable in place (replace_executable.h) and this returns; the caller
// then asks for the restart. before_exit is not run (the restart runs the
// clean-up). Another bundle type, or another package kind, fails with
// ErrorKind::kUnsupported; bytes of no known kind with
// Error::invalid_format().
std::expected<void, Error> replace_bundle(const InstallRequest& request,
                                          std::span<const std::uint8_t> package);

// This system's form: run_installer on Windows, replace_bundle elsewhere.
std::expected<void, Error> install(const InstallRequest& request,
                                   std::span<const std::uint8_t> package);

}  // namespace tavrin::updater::install
