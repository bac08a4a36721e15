#include "updater/install/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::updater::install {
namespace {

// Reads a command line back the way the Windows C runtime and
// CommandLineToArgvW do (program name already removed).
std::vector<std::string> parse_windows_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
}

struct QuoteCase {
  std::string arg;
  std::string quoted;
};

TEST(QuoteWindowsArgument, QuotesByTheCommandLineRules) {
  const std::vector<QuoteCase> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"--mode=a b", R"("--mode=a b")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\)", R"("a\\")"},
      {R"(a\\)", R"("a\\\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(C:\Program Files\Tavrin)", R"("C:\Program Files\Tavrin")"},
      {R"(\\server\share\)", R"("\\server\share\\")"},
      {"\"", R"("\"")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
  }
}

TEST(QuoteWindowsArgument, ReadsBackAsTheSameArguments) {
  const std::vector<std::string> args = {
      "", "a", "a b", "a\tb", R"(a"b)", R"(a\)", R"(a\\)", R"(a\"b)", R"(a\\"b)", R"(\)",
      R"(\\)", "\"", "\"\"", R"(C:\Program Files\)", R"(\\server\share\dir\)", "--mode=a b",
      "-x=\"q\"", "caf\xc3\xa9 \xe2\x82\xac", "trailing space ", " leading"};
  std::vector<std::string> quoted;
  for (const auto& a : args) quoted.push_back(quote_windows_argument(a));
  EXPECT_EQ(parse_windows_command_line(join_arguments(quoted)), args);
}

TEST(EscapeMsiLaunchArgument, FollowsTheDoubledQuoteRules) {
  const std::vector<QuoteCase> cases = {
      {"", R"("""")"},
      {"plain", "plain"},
      {"--flag", "--flag"},
      {"--mode=a b", R"(--mode=""a b"")"},
      {"--k=a=b c", R"(--k=""a=b c"")"},
      {"-x=\"q\"", R"(-x=""""q"""")"},
      {"a b", R"(""a b"")"},
      {"-a b", R"(""-a b"")"},
      {"a\"b", R"(""a""b"")"},
      {R"(say "hi")", R"(""say ""hi"""")"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"(""C:\my dir\"")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_msi_launch_argument(c.arg), c.quoted) << c.arg;
  }
}

struct LineCase {
  std::string name;
  InstallerOptions options;
  std::string nsis;
  std::string msi;  // with the package path C:\Temp\Tavrin-1.5.0-installer.msi
};

TEST(InstallerArguments, BuildTheParameterStringOfEachFamily) {
  const std::string path = R"(C:\Temp\Tavrin-1.5.0-installer.msi)";
  const std::string quoted_path = "\"" + path + "\"";
  const std::vector<LineCase> cases = {
      {"passive, no arguments", {InstallMode::kPassive, true, {}, {}},
       "/P /UPDATE /R /ARGS",
       "/i " + quoted_path + R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {"quiet", {InstallMode::kQuiet, true, {}, {}},
       "/S /UPDATE /R /ARGS",
       "/i " + quoted_path + R"( /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {"basicUi", {InstallMode::kBasicUi, true, {}, {}},
       "/UPDATE /ARGS",
       "/i " + quoted_path + R"( /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {"one argument with a space", {InstallMode::kPassive, true, {"--mode=a b"}, {}},
       R"(/P /UPDATE /R /ARGS "--mode=a b")",
       "/i " + quoted_path +
           R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--mode=""a b""")"},
      {"empty, backslash and quote arguments",
       {InstallMode::kPassive, true, {"", R"(dir\)", R"(a"b)"}, {}},
       R"(/P /UPDATE /R /ARGS "" "dir\\" "a\"b")",
       "/i " + quoted_path +
           R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=""""" dir\ ""a""b""")"},
      {"extra arguments", {InstallMode::kQuiet, true, {"x"}, {"/D=C:\\Apps", "TARGET=1"}},
       R"(/S /UPDATE /R /ARGS "x" /D=C:\Apps TARGET=1)",
       "/i " + quoted_path +
           R"( /quiet /promptrestart /D=C:\Apps TARGET=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS="x")"},
      {"no relaunch", {InstallMode::kPassive, false, {"ignored"}, {"/NCRC"}},
       "/P /UPDATE /NCRC",
       "/i " + quoted_path + " /passive /promptrestart /NCRC"},
      {"no relaunch, basicUi", {InstallMode::kBasicUi, false, {}, {}},
       "/UPDATE",
       "/i " + quoted_path + " /qb+ /promptrestart"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_arguments(nsis_arguments(c.options)), c.nsis) << c.name;
    EXPECT_EQ(join_arguments(msi_arguments(path, c.options)), c.msi) << c.name;
  }
}

TEST(InstallerArguments, PassiveMsiLineIsSixSeparateArguments) {
  EXPECT_EQ(msi_arguments("C:\\T.msi", {}),
            (std::vector<std::string>{"/i", "\"C:\\T.msi\"", "/passive", "/promptrestart",
                                      "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}));
}

TEST(InstallerCommand, StartsNsisDirectlyAndMsiThroughMsiexec) {
  InstallerOptions options;
  auto nsis = installer_command(InstallerFamily::kNsis, "C:\\T\\setup.exe", options,
                                std::string("C:\\Windows"));
  EXPECT_EQ(nsis.file, "C:\\T\\setup.exe");
  EXPECT_EQ(nsis.parameters(), "/P /UPDATE /R /ARGS");

  auto msi = installer_command(InstallerFamily::kMsi, "C:\\T\\a b.msi", options,
                               std::string("C:\\Windows"));
  EXPECT_EQ(msi.file, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msi.arguments.at(1), "\"C:\\T\\a b.msi\"");

  EXPECT_EQ(installer_command(InstallerFamily::kMsi, "x.msi", options, std::nullopt).file,
            "msiexec.exe");
}

TEST(JoinArguments, KeepsEmptyArgumentsInPlace) {
  EXPECT_EQ(join_arguments(std::vector<std::string>{}), "");
  EXPECT_EQ(join_arguments(std::vector<std::string>{"", "a", "", "b"}), " a  b");
}

}  // namespace
}  // namespace tavrin::updater::install
