#include <signal.h>
#include <spawn.h>

#include <vector>

#include "updater/install/launcher.h"

extern char** environ;

namespace tavrin::updater::install {
namespace {

struct SpawnAttributes {
  posix_spawnattr_t value;
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

std::expected<void, Error> launch_installer(const LaunchCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.file.c_str()));
  for (const auto& arg : command.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The shell's threads may block or ignore signals; the installer should
  // not inherit that, nor end with the shell's terminal session.
  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes.value, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes.value, &defaults);
  posix_spawnattr_setflags(&attributes.value,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  pid_t pid;
  int rc = posix_spawn(&pid, command.file.c_str(), nullptr, &attributes.value, argv.data(),
                       environ);
  if (rc != 0) return std::unexpected(Error::from_errno(rc, ErrorKind::kLaunch));
  return {};
}

}  // namespace tavrin::updater::install
