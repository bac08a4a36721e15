#include "updater/install/launcher.h"
#include "framework/win32/shell_execute.h"

namespace tavrin::updater::install {

std::expected<void, Error> launch_installer(const LaunchCommand& command) {
  auto started = win32::start_installer(command.file, command.parameters());
  if (!started) return std::unexpected(Error{ErrorKind::kLaunch, started.error().message});
  return {};
}

}  // namespace tavrin::updater::install
