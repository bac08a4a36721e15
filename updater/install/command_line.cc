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
  std::string doubled;
  for (char c : arg) {
    doubled += c;
    if (c == '"') doubled += '"';
  }
  if (doubled.empty()) return "\"\"\"\"";
  if (doubled.find_first_of(" \"") == std::string::npos) return doubled;
  if (doubled.starts_with('-')) {
    if (auto eq = doubled.find('='); eq != std::string::npos) {
      return doubled.substr(0, eq) + "=\"\"" + doubled.substr(eq + 1) + "\"\"";
    }
  }
  return "\"\"" + doubled + "\"\"";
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

LaunchCommand installer_command(InstallerFamily family, const std::string& installer_path,
                                const InstallerOptions& options,
                                const std::optional<std::string>& system_root) {
  if (family == InstallerFamily::kMsi) {
    return {msiexec_path(system_root), msi_arguments(installer_path, options)};
  }
  return {installer_path, nsis_arguments(options)};
}

}  // namespace tavrin::updater::install
