#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/core/process.h"

extern char** environ;

namespace tavrin::app {

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

void start_same_executable(const std::vector<std::string>& args) {
  // Start by the path of the running executable: when an update has
  // renamed a new file over it, the path now names the new build.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  std::string path(exe);
  // After the file was replaced by rename, readlink reports "... (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  pid_t pid;
  posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
}

void write_stderr_line(const std::string& line) {
  std::string text = line + "\n";
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// A program started from a Linux desktop keeps its report in the session's
// log; no box.
void show_unseen_failure(const std::string&, const std::vector<std::string>&) {}

}  // namespace tavrin::app
