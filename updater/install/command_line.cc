#include "updater/install/command_line.h"

namespace tavrin::updater::install {

std::string quote_windows_argument(std::string_view arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n backslashes read back as n; the extra one makes the quote literal.
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::string escape_msi_launch_argument(std::string_view arg) {
  constexpr std::string_view kSplitting = " \t\"";
  std::string windows;
  const auto eq = arg.find('=');
  if (!arg.empty() && arg.find_first_of(kSplitting) == std::string_view::npos) {
    windows = arg;
  } else if (arg.starts_with('-') && eq != std::string_view::npos &&
             arg.substr(0, eq).find_first_of(kSplitting) == std::string_view::npos) {
    windows = std::string(arg.substr(0, eq + 1)) + quote_windows_argument(arg.substr(eq + 1));
  } else {
    windows = quote_windows_argument(arg);
  }
  std::string doubled;
  for (char c : windows) {
    doubled += c;
    if (c == '"') doubled += '"';
  }
  return doubled;
}

std::vector<std::size_t> nsis_switch_offsets(std::string_view p) {
  // As NSIS's start-up code walks its command line: a token starting with
  // a double quote runs to the next double quote, any other to the next
  // space; a token whose text starts with "/" is looked at for a switch.
  auto end_of_token = [&](std::size_t at) { return at >= p.size() || p[at] == ' '; };
  auto has = [&](std::size_t at, std::string_view text) { return p.substr(at).starts_with(text); };
  std::vector<std::size_t> found;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == ' ') ++i;
    if (i == p.size()) break;
    char seek = ' ';
    if (p[i] == '"') {
      ++i;
      seek = '"';
    }
    if (i < p.size() && p[i] == '/') {
      const std::size_t name = i + 1;
      // "/D=" counts only after a space (the program path ends in one).
      const bool after_space = i == 0 || p[i - 1] == ' ';
      if (has(name, "D=") && after_space) {
        found.push_back(i);
        break;  // the rest of the line is the folder
      }
      if ((has(name, "S") && end_of_token(name + 1)) ||
          (has(name, "NCRC") && end_of_token(name + 4))) {
        found.push_back(i);
      }
    }
    i = p.find(seek, i);
    if (i == std::string_view::npos) break;
    ++i;
  }
  return found;
}

std::expected<void, Error> check_nsis_launch_arguments(std::span<const std::string> args) {
  // The arguments start a token of their own, after " /ARGS".
  std::string line;
  std::vector<std::size_t> ends;
  for (const auto& arg : args) {
    line += ' ';
    line += quote_windows_argument(arg);
    ends.push_back(line.size());
  }
  const auto offsets = nsis_switch_offsets(line);
  if (offsets.empty()) return {};
  std::size_t which = 0;
  while (ends[which] <= offsets.front()) ++which;
  return std::unexpected(Error{
      ErrorKind::kLaunch,
      "the program's argument `" + args[which] +
          "` cannot be handed on to the NSIS installer unchanged: the installer would read one of "
          "its own switches in it; the update was not started"});
}

std::vector<std::string> nsis_arguments(const InstallerOptions& options) {
  std::vector<std::string> args;
  switch (options.mode) {
    case InstallMode::kBasicUi: break;
    case InstallMode::kQuiet: args.emplace_back("/S"); break;
    case InstallMode::kPassive: args.emplace_back("/P"); break;
  }
  args.emplace_back("/UPDATE");
  if (options.relaunch) {
    if (options.mode != InstallMode::kBasicUi) args.emplace_back("/R");
    args.emplace_back("/ARGS");
    for (const auto& arg : options.current_args) args.push_back(quote_windows_argument(arg));
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  return args;
}

std::vector<std::string> msi_arguments(std::string_view package_path,
                                       const InstallerOptions& options) {
  std::vector<std::string> args;
  args.emplace_back("/i");
  args.push_back("\"" + std::string(package_path) + "\"");
  switch (options.mode) {
    case InstallMode::kBasicUi: args.emplace_back("/qb+"); break;
    case InstallMode::kQuiet: args.emplace_back("/quiet"); break;
    case InstallMode::kPassive: args.emplace_back("/passive"); break;
  }
  args.emplace_back("/promptrestart");
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  if (options.relaunch) {
    args.emplace_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> escaped;
    for (const auto& arg : options.current_args) escaped.push_back(escape_msi_launch_argument(arg));
    args.push_back("LAUNCHAPPARGS=\"" + join_arguments(escaped) + "\"");
  }
  return args;
}

std::string msiexec_path(const std::optional<std::string>& system_root) {
  if (!system_root) return "msiexec.exe";
  return *system_root + "\\System32\\msiexec.exe";
}

std::string join_arguments(std::span<const std::string> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += args[i];
  }
  return out;
}

std::string LaunchCommand::parameters() const { return join_arguments(arguments); }

std::expected<LaunchCommand, Error> installer_command(InstallerFamily family,
                                                      const std::string& installer_path,
                                                      const InstallerOptions& options,
                                                      const std::optional<std::string>& system_root) {
  if (family == InstallerFamily::kMsi) {
    return LaunchCommand{msiexec_path(system_root), msi_arguments(installer_path, options)};
  }
  if (options.relaunch) {
    if (auto safe = check_nsis_launch_arguments(options.current_args); !safe) {
      return std::unexpected(safe.error());
    }
  }
  return LaunchCommand{installer_path, nsis_arguments(options)};
}

}  // namespace tavrin::updater::install
