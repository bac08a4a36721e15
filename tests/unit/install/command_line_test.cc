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
      {"-x=\"q\"", R"(-x=""\""q\"""")"},
      {"a b", R"(""a b"")"},
      {"-a b", R"(""-a b"")"},
      {"a\"b", R"(""a\""b"")"},
      {R"(say "hi")", R"(""say \""hi\"""")"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      // A backslash before the closing quote is doubled, or it would make
      // the quote literal and merge the next argument.
      {R"(C:\my dir\)", R"(""C:\my dir\\"")"},
      {R"(-out=C:\my dir\)", R"(-out=""C:\my dir\\"")"},
      {"a\tb", "\"\"a\tb\"\""},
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
           R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=""""" dir\ ""a\""b""")"},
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
  ASSERT_TRUE(nsis);
  EXPECT_EQ(nsis->file, "C:\\T\\setup.exe");
  EXPECT_EQ(nsis->parameters(), "/P /UPDATE /R /ARGS");

  auto msi = installer_command(InstallerFamily::kMsi, "C:\\T\\a b.msi", options,
                               std::string("C:\\Windows"));
  ASSERT_TRUE(msi);
  EXPECT_EQ(msi->file, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msi->arguments.at(1), "\"C:\\T\\a b.msi\"");

  EXPECT_EQ(installer_command(InstallerFamily::kMsi, "x.msi", options, std::nullopt)->file,
            "msiexec.exe");
}

// Arguments with spaces, quotes, backslashes before quotes and trailing
// backslashes, as the relaunched program must read them back.
const std::vector<std::string> kAwkwardArguments = {
    "plain", "two words", R"(say "hi")", R"(a\"b)", R"(a\\"b)", R"(C:\my dir\)", R"(C:\dir\)",
    R"(\\server\share\)", "", "\"", "--mode=a b", R"(--out=C:\my dir\)", R"(-x="q")", "a\tb",
    "trailing space ", "caf\xc3\xa9 \xe2\x82\xac"};

// What msiexec makes of a quoted property value: "" is one double quote.
std::string read_msi_property(std::string_view assignment) {
  const auto open = assignment.find('"');
  std::string value;
  for (std::size_t i = open + 1; i < assignment.size(); ++i) {
    if (assignment[i] != '"') {
      value += assignment[i];
    } else if (i + 1 < assignment.size() && assignment[i + 1] == '"') {
      value += '"';
      ++i;
    } else {
      EXPECT_EQ(i + 1, assignment.size()) << "the value ends early: " << assignment;
      break;
    }
  }
  return value;
}

TEST(InstallerArguments, MsiRelaunchArgumentsSurviveMsiexecAndWindowsSplitting) {
  InstallerOptions options;
  options.current_args = kAwkwardArguments;
  const auto line = msi_arguments("C:\\T.msi", options);
  ASSERT_TRUE(line.back().starts_with("LAUNCHAPPARGS=\""));
  EXPECT_EQ(parse_windows_command_line(read_msi_property(line.back())), kAwkwardArguments);
  // One argument at a time, too: nothing leaks into a neighbour.
  for (const auto& arg : kAwkwardArguments) {
    options.current_args = {arg, "next"};
    EXPECT_EQ(parse_windows_command_line(read_msi_property(msi_arguments("x.msi", options).back())),
              options.current_args)
        << arg;
  }
}

TEST(NsisSwitches, FoundWhereNsisStartUpCodeReadsThem) {
  struct Case {
    std::string parameters;
    std::vector<std::size_t> offsets;
  };
  const std::vector<Case> cases = {
      {"/S /UPDATE", {0}},
      {" /P /NCRC /S", {4, 10}},
      {R"( /SILENT "/S" /Sx)", {}},
      {R"( "a b" /D=C:\x y)", {7}},
      {R"( "/D=C:\x")", {}},
      {R"( x/D=C:\x)", {}},
      {R"( "x\" /D=C:\evil")", {6}},
      {R"( "say \"hi\"")", {}},
      {R"( "a\" /S b")", {6}},
  };
  for (const auto& c : cases) EXPECT_EQ(nsis_switch_offsets(c.parameters), c.offsets) << c.parameters;
}

// What NSIS hands the program after /ARGS is the text as written, which the
// program splits by the Windows rules; an argument that would show NSIS a
// switch is refused, never altered.
TEST(InstallerArguments, NsisRelaunchArgumentsPassUnchangedOrAreRefused) {
  for (const auto& arg : kAwkwardArguments) {
    InstallerOptions options;
    options.current_args = {arg, "next"};
    auto command = installer_command(InstallerFamily::kNsis, "setup.exe", options, std::nullopt);
    ASSERT_TRUE(command) << arg << ": " << command.error().message;
    const std::string parameters = command->parameters();
    const auto after = parameters.find(" /ARGS ");
    ASSERT_NE(after, std::string::npos);
    EXPECT_EQ(nsis_switch_offsets(parameters), std::vector<std::size_t>{}) << parameters;
    EXPECT_EQ(parse_windows_command_line(parameters.substr(after + 7)), options.current_args);
  }
  for (const std::string arg : {R"(x" /D=C:\evil)", R"(x" /S y)", R"(a\" /NCRC b)", R"(" /D=)"}) {
    InstallerOptions options;
    options.current_args = {"fine", arg};
    auto command = installer_command(InstallerFamily::kNsis, "setup.exe", options, std::nullopt);
    ASSERT_FALSE(command) << arg;
    EXPECT_EQ(command.error().kind, ErrorKind::kLaunch);
    EXPECT_EQ(command.error().message,
              "the program's argument `" + arg +
                  "` cannot be handed on to the NSIS installer unchanged: the installer would read "
                  "one of its own switches in it; the update was not started");
    // Without relaunch nothing is handed on.
    options.relaunch = false;
    EXPECT_TRUE(installer_command(InstallerFamily::kNsis, "setup.exe", options, std::nullopt));
  }
}

TEST(JoinArguments, KeepsEmptyArgumentsInPlace) {
  EXPECT_EQ(join_arguments(std::vector<std::string>{}), "");
  EXPECT_EQ(join_arguments(std::vector<std::string>{"", "a", "", "b"}), " a  b");
}

}  // namespace
}  // namespace tavrin::updater::install
