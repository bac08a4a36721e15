#include "updater/install/install.h"

#include <optional>

#include "framework/core/process.h"
#include "updater/install/earlier_update_dirs.h"
#include "updater/install/package_kind.h"
#include "updater/install/private_dir.h"
#include "updater/install/replace_executable.h"
#include "updater/install/system_paths.h"
#include "updater/install/zip_package.h"

namespace tavrin::updater::install {
namespace {

std::string_view kind_name(PackageKind kind) {
  switch (kind) {
    case PackageKind::kZip: return "ZIP archive";
    case PackageKind::kNsis: return "Windows executable";
    case PackageKind::kMsi: return "Windows Installer package";
  }
  return "unknown";
}

}  // namespace

std::expected<PreparedInstaller, Error> prepare_installer(const InstallRequest& request,
                                                          std::span<const std::uint8_t> package,
                                                          const std::filesystem::path& temp_parent) {
  auto kind = recognise_package(package);
  if (!kind) return std::unexpected(kind.error());

  // A ZIP package is checked whole before the directory exists.
  std::optional<ArchivePlan> plan;
  if (*kind == PackageKind::kZip) {
    auto inspected = inspect_zip(package);
    if (!inspected) return std::unexpected(inspected.error());
    plan = std::move(*inspected);
  }

  const std::string stem = request.product_name + "-" + request.version;
  auto dir = PrivateDir::create(temp_parent, update_dir_prefix(request.product_name,
                                                               request.version));
  if (!dir) return std::unexpected(dir.error());

  if (plan) {
    auto file = extract_zip(package, *plan, *dir);
    if (!file) return std::unexpected(file.error());
    return PreparedInstaller{plan->family, dir->path(), std::move(*file)};
  }
  const bool msi = *kind == PackageKind::kMsi;
  auto file = dir->write_file(stem + "-installer" + (msi ? ".msi" : ".exe"), package);
  if (!file) return std::unexpected(file.error());
  return PreparedInstaller{msi ? InstallerFamily::kMsi : InstallerFamily::kNsis, dir->path(),
                           std::move(*file)};
}

std::expected<LaunchCommand, Error> command_for(const InstallRequest& request,
                                                const PreparedInstaller& installer) {
  InstallerOptions options;
  options.mode = request.install_mode;
  options.relaunch = request.relaunch;
  if (request.process_args.size() > 1) {
    options.current_args.assign(request.process_args.begin() + 1, request.process_args.end());
  }
  options.extra_args = request.installer_args;
  return installer_command(installer.family, installer.file.string(), options, system_root());
}

std::expected<void, Error> run_installer(const InstallRequest& request,
                                         std::span<const std::uint8_t> package,
                                         const Launcher& launcher) {
  const auto temp = user_temp_dir();
  auto installer = prepare_installer(request, package, temp);
  if (!installer) return std::unexpected(installer.error());
  // Their installers have run: the shell ends when it starts one. The NSIS
  // installer removes them itself; an MSI package cannot, so this does.
  remove_earlier_update_dirs(temp, request.product_name, installer->directory);
  const auto command = command_for(request, *installer);
  if (!command) return std::unexpected(command.error());
  if (request.before_exit) request.before_exit();
  if (auto launched = launcher(*command); !launched) return std::unexpected(launched.error());
  app::end_process(0);
}

std::expected<void, Error> replace_bundle(const InstallRequest& request,
                                          std::span<const std::uint8_t> package) {
  if (request.bundle_type != "appimage") {
    return std::unexpected(Error{ErrorKind::kUnsupported,
                                 "updates can be installed on this system only by the single-file "
                                 "executable bundle (appimage); this build's bundle type is " +
                                     request.bundle_type});
  }
  if (!is_elf(package)) {
    auto kind = recognise_package(package);
    if (!kind) return std::unexpected(kind.error());
    return std::unexpected(Error{ErrorKind::kUnsupported,
                                 "the update package is a " + std::string(kind_name(*kind)) +
                                     ", which cannot be installed on this system; the appimage "
                                     "bundle needs a Linux executable"});
  }
  std::filesystem::path target = request.executable;
  if (target.empty()) {
    auto running = running_executable();
    if (!running) return std::unexpected(running.error());
    target = std::move(*running);
  }
  return replace_executable(target, package);
}

std::expected<void, Error> install(const InstallRequest& request,
                                   std::span<const std::uint8_t> package) {
#ifdef _WIN32
  return run_installer(request, package);
#else
  return replace_bundle(request, package);
#endif
}

}  // namespace tavrin::updater::install
