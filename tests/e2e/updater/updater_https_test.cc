// The update client against real servers on loopback, inside the sandbox
// namespaces (tools/sandbox/enter.sh): a TLS server with the sandbox's test
// certificate, a plain HTTP server, a TLS server with a certificate nobody
// trusts, and a forward proxy. Packages are signed by the minisign program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "tests/unit/updater/support/test_support.h"
#include "updater/updater.h"

namespace tavrin::updater {
namespace {

using json = nlohmann::json;
using test::SigningKey;
namespace fs = std::filesystem;

constexpr const char* kHost = "updates.tavrin.test";  // 127.0.0.2 in the sandbox
constexpr const char* kNotFetched = "Could not fetch a valid release JSON from the remote";
const BuildPlatform kLinuxDeb{"linux", "x86_64", BundleType::kDeb};

// A socket owned by the test.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Binds 127.0.0.2 on a free port; returns the port.
  int bind_loopback() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  bool listen() { return ::listen(fd_, 16) == 0; }

 private:
  int fd_;
};

// A port on which nothing listens: connecting is refused.
int refused_port() {
  Socket s;
  return s.bind_loopback();
}

std::vector<json> read_log(const fs::path& path) {
  std::vector<json> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) entries.push_back(json::parse(line));
  }
  return entries;
}

class UpdateServers : public testing::Test {
 public:
  // The servers start once for the whole program (each start of Python
  // costs seconds here) and end with it (Stopper below).
  static void SetUpTestSuite() {
    static const bool started = [] {
      setup_error_ = start();
      return true;
    }();
    (void)started;
  }

  static std::string start() {
    if (std::getenv("TAVRIN_SANDBOX") == nullptr) {
      return "run this inside tools/sandbox/enter.sh (ctest does so)";
    }
    dir_ = std::make_unique<test::TempDir>();
    release_ = std::make_unique<SigningKey>(dir_->path(), "release");
    other_ = std::make_unique<SigningKey>(dir_->path(), "other");
    if (!release_->error().empty()) return release_->error();
    if (!other_->error().empty()) return other_->error();

    std::mt19937 rng(11);
    package_.resize(256 * 1024);
    for (char& c : package_) c = static_cast<char>(rng());
    test::write_file(path("package.bin"), package_);
    std::string tampered = package_;
    tampered[1000] ^= 0x40;
    test::write_file(path("tampered.bin"), tampered);

    using A = SigningKey::Algorithm;
    const std::pair<std::string, std::optional<std::string>> signatures[] = {
        {"prehashed-1.5.0", "timestamp:1767225600\tversion:1.5.0"},
        {"legacy-1.5.0", "timestamp:1767225600\tversion:1.5.0"},
        {"prehashed-none", std::nullopt},
        {"legacy-none", std::nullopt},
    };
    for (const auto& [name, comment] : signatures) {
      auto sig = release_->sign(path("package.bin"),
                                name.starts_with("legacy") ? A::kLegacy : A::kPrehashed, comment);
      if (!sig) return "minisign -S failed";
      signatures_[name] = *sig;
    }
    auto other = other_->sign(path("package.bin"), A::kPrehashed, "version:1.5.0");
    if (!other) return "minisign -S failed";
    signatures_["other-key"] = *other;

    // A certificate that nobody trusts, for the same host name.
    if (test::run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:P-256", "-nodes", "-keyout", path("untrusted.key"), "-out",
                   path("untrusted.pem"), "-days", "2", "-subj", std::string("/CN=") + kHost,
                   "-addext", std::string("subjectAltName=DNS:") + kHost})
            .status != 0) {
      return "openssl could not make the untrusted certificate";
    }

    test::write_file(path("routes.json"), "{}");
    const std::string server =
        std::string(TAVRIN_SOURCE_DIR) + "/tests/e2e/updater/update_server.py";
    const std::string proxy =
        std::string(TAVRIN_SOURCE_DIR) + "/tests/e2e/updater/connect_proxy.py";
    auto launch = [&](std::string name, std::vector<std::string> extra) -> std::string {
      std::vector<std::string> argv = {
          "python3",           server,    "--routes",           path("routes.json"), "--log",
          path(name + ".log"), "--ready", path(name + ".ready")};
      argv.insert(argv.end(), extra.begin(), extra.end());
      children_.push_back(std::make_unique<test::Child>(argv));
      return name;
    };
    launch("tls", {});
    launch("plain", {"--plain"});
    launch("untrusted", {"--cert", path("untrusted.pem"), "--key", path("untrusted.key")});
    children_.push_back(std::make_unique<test::Child>(std::vector<std::string>{
        "python3", proxy, "--log", path("proxy.log"), "--ready", path("proxy.ready")}));
    for (const char* name : {"tls", "plain", "untrusted", "proxy"}) {
      const fs::path ready = path(std::string(name) + ".ready");
      if (!test::wait_for_file(ready, 30)) return std::string(name) + " server did not start";
      ports_[name] = json::parse(test::read_file(ready))["port"].get<int>();
    }
    return "";
  }

  static void stop() {
    children_.clear();
    other_.reset();
    release_.reset();
    dir_.reset();
  }

  void SetUp() override {
    ASSERT_EQ(setup_error_, "");
    serve(json::object());
    for (const char* log : {"tls.log", "plain.log", "untrusted.log", "proxy.log"}) {
      test::write_file(path(log), "");
    }
  }

  static fs::path path(const std::string& name) { return dir_->path() / name; }

  static std::string origin(const char* server = "tls", const char* host = kHost) {
    const bool plain = std::string_view(server) == "plain";
    return std::string(plain ? "http://" : "https://") + host + ":" +
           std::to_string(ports_.at(server));
  }

  // Replaces the routes of every server.
  static void serve(const json& routes) {
    test::write_file(path("routes.tmp"), routes.dump());
    fs::rename(path("routes.tmp"), path("routes.json"));
  }

  static std::vector<json> requests(const char* server = "tls") {
    return read_log(path(std::string(server) + ".log"));
  }

  static json manifest(const char* version, json platforms) {
    return {{"version", version},
            {"notes", "Release notes"},
            {"pub_date", "2026-03-01T09:00:00Z"},
            {"platforms", std::move(platforms)}};
  }

  static json entry(const std::string& signature, const std::string& file = "/pkg/package.bin") {
    return {{"url", origin() + file}, {"signature", signatures_.at(signature)}};
  }

  static json route(const json& body, int status = 200) {
    return {{"status", status}, {"body", body.is_string() ? body.get<std::string>() : body.dump()}};
  }

  static json package_route(const char* file = "package.bin") {
    return {{"status", 200}, {"file", path(file).string()}};
  }

  UpdaterConfig config(std::vector<std::string> endpoints) const {
    UpdaterConfig c;
    for (const auto& text : endpoints) c.settings.endpoints.push_back(url::parse(text).value());
    c.settings.pubkey = release_->pubkey_base64();
    c.current_version = semver::Version(1, 4, 0);
    c.product_name = "Tavrin";
    c.platform = kLinuxDeb;
    c.limits.stall_timeout = std::chrono::seconds(5);
    return c;
  }

  static std::expected<std::optional<Update>, Error> check(UpdaterConfig config) {
    auto updater = Updater::create(std::move(config));
    if (!updater) return std::unexpected(updater.error());
    return updater->check();
  }

  // Check, then download what it found.
  std::expected<PackageBytes, Error> check_and_download(UpdaterConfig c) const {
    auto found = check(std::move(c));
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(Error{ErrorKind::kReleaseNotFound, "no update found"});
    return download(**found);
  }

  static inline std::string setup_error_;
  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::unique_ptr<SigningKey> release_, other_;
  static inline std::vector<std::unique_ptr<test::Child>> children_;
  static inline std::map<std::string, int> ports_;
  static inline std::map<std::string, std::string> signatures_;
  static inline std::string package_;
};

class Stopper : public testing::Environment {
 public:
  void TearDown() override { UpdateServers::stop(); }
};
const auto* const kStopper = testing::AddGlobalTestEnvironment(new Stopper);

// ---------------------------------------------------------------- check

struct CheckCase {
  const char* name;
  std::function<json()> route;         // of /latest.json
  std::optional<std::string> version;  // an update to this version; none: no update
  std::string error;                   // non-empty: fails; a prefix of the message
  std::string target = "linux-x86_64-deb";
};

class CheckTable : public UpdateServers, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTable, Outcome) {
  const CheckCase& c = GetParam();
  serve({{"/latest.json", c.route()}});
  auto result = check(config({origin() + "/latest.json"}));
  if (!c.error.empty()) {
    ASSERT_FALSE(result.has_value()) << "expected: " << c.error;
    EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error().message;
  if (!c.version) {
    EXPECT_FALSE(result->has_value()) << (*result)->version;
    return;
  }
  ASSERT_TRUE(result->has_value());
  const Update& u = **result;
  EXPECT_EQ(u.version, *c.version);
  EXPECT_EQ(u.current_version, "1.4.0");
  EXPECT_EQ(u.target, c.target);
  EXPECT_EQ(u.download_url.href(), origin() + "/pkg/package.bin");
}

auto both_keys() {
  return json{{"linux-x86_64-deb", UpdateServers::entry("prehashed-1.5.0")},
              {"linux-x86_64", UpdateServers::entry("legacy-1.5.0", "/pkg/other.bin")}};
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, CheckTable,
    testing::Values(
        CheckCase{"NoContent",
                  [] {
                    return json{{"status", 204}};
                  },
                  std::nullopt, ""},
        CheckCase{"NotFound", [] { return UpdateServers::route("gone", 404); }, std::nullopt,
                  kNotFetched},
        CheckCase{"ServerError", [] { return UpdateServers::route("oops", 500); }, std::nullopt,
                  kNotFetched},
        CheckCase{
            "LeadingVs",
            [] { return UpdateServers::route(UpdateServers::manifest("vv1.5.0", both_keys())); },
            "1.5.0", ""},
        CheckCase{
            "SameVersion",
            [] { return UpdateServers::route(UpdateServers::manifest("1.4.0", both_keys())); },
            std::nullopt, ""},
        CheckCase{"NewerPrerelease",
                  [] {
                    return UpdateServers::route(
                        UpdateServers::manifest("1.4.1-beta.1", both_keys()));
                  },
                  "1.4.1-beta.1", ""},
        CheckCase{
            "OlderPrerelease",
            [] { return UpdateServers::route(UpdateServers::manifest("1.4.0-rc.1", both_keys())); },
            std::nullopt, ""},
        CheckCase{"OnlyGeneralKey",
                  [] {
                    return UpdateServers::route(UpdateServers::manifest(
                        "1.5.0",
                        {{"linux-x86_64", UpdateServers::entry("prehashed-1.5.0")},
                         {"linux-x86_64-rpm", UpdateServers::entry("legacy-1.5.0", "/x")}}));
                  },
                  "1.5.0", "", "linux-x86_64"},
        CheckCase{"NeitherKey",
                  [] {
                    return UpdateServers::route(UpdateServers::manifest(
                        "1.5.0", {{"windows-x86_64", UpdateServers::entry("prehashed-1.5.0")}}));
                  },
                  std::nullopt,
                  "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were "
                  "found in the response `platforms` object"},
        CheckCase{"NeitherKeyFailsEvenWhenNotNewer",
                  [] {
                    return UpdateServers::route(UpdateServers::manifest(
                        "1.4.0", {{"windows-x86_64", UpdateServers::entry("prehashed-1.5.0")}}));
                  },
                  std::nullopt, "None of the fallback platforms"},
        CheckCase{"DynamicForm",
                  [] {
                    json m = UpdateServers::entry("prehashed-1.5.0");
                    m["version"] = "1.5.0";
                    return UpdateServers::route(m);
                  },
                  "1.5.0", ""},
        CheckCase{"DynamicFormWithoutUrl",
                  [] {
                    return UpdateServers::route(
                        std::string(R"({"version":"1.5.0","signature":"c2ln"})"));
                  },
                  std::nullopt,
                  "the `url` field was not set on the updater response at line 1 column 38"},
        CheckCase{
            "ThirtiethOfFebruary",
            [] {
              json m = UpdateServers::manifest("1.5.0", both_keys());
              m["pub_date"] = "2026-02-30T09:00:00Z";
              return UpdateServers::route(m);
            },
            std::nullopt,
            "invalid value for `pub_date`: day 30 does not exist in February 2026 at line 1 "},
        CheckCase{"NotJson",
                  [] { return UpdateServers::route(std::string("<html>maintenance</html>")); },
                  std::nullopt, "syntax error while parsing value"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST_F(UpdateServers, TheUpdateRecordCarriesTheManifestAndTheSettings) {
  const json m = manifest("1.5.0", both_keys());
  serve({{"/latest.json", route(m)}});
  UpdaterConfig c = config({origin() + "/latest.json"});
  c.settings.require_signed_version = true;
  c.settings.windows.installer_args = {"/D=C:\\Tavrin"};
  c.args = {"/usr/bin/tavrin-desktop", "--x"};
  c.headers = {{"X-Channel", "stable"}};
  auto result = check(c);
  ASSERT_TRUE(result.has_value() && result->has_value());
  const Update& u = **result;
  EXPECT_EQ(u.notes, "Release notes");
  ASSERT_TRUE(u.date.has_value());
  EXPECT_EQ(u.date->text, "2026-03-01T09:00:00Z");
  EXPECT_EQ(u.signature, signatures_.at("prehashed-1.5.0"));
  EXPECT_EQ(u.raw_json, m);
  EXPECT_EQ(u.pubkey, release_->pubkey_base64());
  EXPECT_TRUE(u.request.require_signed_version);
  EXPECT_EQ(u.request.headers, (std::vector<Header>{{"X-Channel", "stable"}}));
  EXPECT_EQ(u.installer.installer_args, (std::vector<std::string>{"/D=C:\\Tavrin"}));
  EXPECT_EQ(u.args, c.args);
  EXPECT_EQ(u.product_name, "Tavrin");
  EXPECT_EQ(u.bundle_type, BundleType::kDeb);
  EXPECT_FALSE(u.executable.empty());
}

TEST_F(UpdateServers, PlaceholdersInTheEndpointAreReplaced) {
  serve({{"/windows/x86_64/1.4.0", json{{"status", 204}}},
         {"/v/1.4.0%2Bbuild.7", json{{"status", 204}}}});
  UpdaterConfig c = config(
      {origin() +
       "/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}&v={{current_version}}"});
  c.platform = {"windows", "x86_64", BundleType::kNsis};
  ASSERT_TRUE(check(c).has_value());
  UpdaterConfig b = config({origin() + "/v/{{current_version}}"});
  b.current_version = semver::Version::parse("1.4.0+build.7").value();
  ASSERT_TRUE(check(b).has_value());
  const auto log = requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/windows/x86_64/1.4.0?bundle=nsis&v=1.4.0");
  EXPECT_EQ(log[1]["path"], "/v/1.4.0%2Bbuild.7");
}

TEST_F(UpdateServers, AcceptAndUserAgentAsTheServerSawThem) {
  serve({{"/latest.json", route(manifest("1.5.0", both_keys()))},
         {"/pkg/package.bin", package_route()}});
  auto bytes = check_and_download(config({origin() + "/latest.json"}));
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  auto log = requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["headers"]["accept"], "application/json");
  EXPECT_EQ(log[1]["headers"]["accept"], "application/octet-stream");
  for (const auto& entry : log) {
    EXPECT_EQ(entry["headers"]["user-agent"], "tavrin-updater/" TAVRIN_UPDATER_COMPONENT_VERSION);
    EXPECT_FALSE(entry["headers"].contains("x-channel"));
  }

  // Configured headers go with both requests; a configured Accept replaces ours.
  test::write_file(path("tls.log"), "");
  UpdaterConfig c = config({origin() + "/latest.json"});
  c.headers = {{"accept", "application/vnd.tavrin.release+json"}, {"X-Channel", "beta"}};
  bytes = check_and_download(c);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  log = requests();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& entry : log) {
    EXPECT_EQ(entry["headers"]["accept"], "application/vnd.tavrin.release+json");
    EXPECT_EQ(entry["headers"]["x-channel"], "beta");
  }
}

// Endpoints are tried in order; what the check ends with depends on what
// each one answered.
TEST_F(UpdateServers, SeveralEndpointsInOrder) {
  const json good = route(manifest("1.5.0", both_keys()));
  serve({{"/good.json", good},
         {"/missing.json", route("no", 404)},
         {"/broken.json", route(std::string("{\"version\":"))},
         {"/empty.json", json{{"status", 204}}}});
  const std::string refused =
      std::string("https://") + kHost + ":" + std::to_string(refused_port());
  struct Case {
    std::vector<std::string> paths;  // "refused" for the dead endpoint
    std::string outcome;             // "update", "none", or an error message prefix
    std::vector<std::string> asked;  // paths the server saw, in order
  };
  const Case cases[] = {
      {{"refused", "/missing.json", "/good.json"}, "update", {"/missing.json", "/good.json"}},
      {{"/broken.json", "/good.json"}, "update", {"/broken.json", "/good.json"}},
      {{"/good.json", "/missing.json"}, "update", {"/good.json"}},
      {{"/empty.json", "/good.json"}, "none", {"/empty.json"}},
      {{"refused", "/empty.json"}, "none", {"/empty.json"}},
      {{"refused", "/missing.json"},
       "request to " + refused + "/x.json failed: ",
       {"/missing.json"}},
      {{"/broken.json", "/missing.json"},
       "syntax error while parsing value",
       {"/broken.json", "/missing.json"}},
      {{"/missing.json", "/missing.json"}, kNotFetched, {"/missing.json", "/missing.json"}},
  };
  for (const auto& c : cases) {
    test::write_file(path("tls.log"), "");
    std::vector<std::string> endpoints;
    for (const auto& p : c.paths)
      endpoints.push_back(p == "refused" ? refused + "/x.json" : origin() + p);
    auto result = check(config(endpoints));
    const std::string label = json(c.paths).dump();
    if (c.outcome == "update") {
      ASSERT_TRUE(result.has_value()) << label << ": " << result.error().message;
      EXPECT_TRUE(result->has_value()) << label;
    } else if (c.outcome == "none") {
      ASSERT_TRUE(result.has_value()) << label << ": " << result.error().message;
      EXPECT_FALSE(result->has_value()) << label;
    } else {
      ASSERT_FALSE(result.has_value()) << label;
      EXPECT_TRUE(result.error().message.starts_with(c.outcome))
          << label << ": " << result.error().message;
    }
    std::vector<std::string> asked;
    for (const auto& entry : requests()) asked.push_back(entry["path"]);
    EXPECT_EQ(asked, c.asked) << label;
  }
}

// ------------------------------------------------------------- download

struct DownloadCase {
  const char* name;
  const char* announced;
  const char* signature;
  json package_route;  // of /pkg/package.bin
  bool require_signed_version;
  std::string error;  // empty: the package arrives
};

class DownloadTable : public UpdateServers, public testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTable, Outcome) {
  const DownloadCase& c = GetParam();
  json route_ = c.package_route;
  if (route_.contains("file")) route_["file"] = path(route_["file"].get<std::string>()).string();
  serve({{"/latest.json", route(manifest(c.announced, {{"linux-x86_64", entry(c.signature)}}))},
         {"/pkg/package.bin", route_}});
  UpdaterConfig config_ = config({origin() + "/latest.json"});
  config_.settings.require_signed_version = c.require_signed_version;
  auto bytes = check_and_download(config_);
  if (c.error.empty()) {
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), package_);
  } else {
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().message, c.error);
  }
}

const json kPackage = {{"status", 200}, {"file", "package.bin"}};
const std::string kUnsignedVersion =
    "The update signature does not specify the version it was signed for: every update must be "
    "signed with `version:<version>` in its trusted comment, equal to the version the update "
    "endpoint announced. Re-sign and re-publish this release with its version.";
const json kPackageChunked = {{"status", 200}, {"file", "package.bin"}, {"chunked", true}};

INSTANTIATE_TEST_SUITE_P(
    Packages, DownloadTable,
    testing::Values(
        DownloadCase{"PrehashedWithVersion", "1.5.0", "prehashed-1.5.0", kPackage, true, ""},
        DownloadCase{"LegacyWithVersion", "1.5.0", "legacy-1.5.0", kPackage, true, ""},
        // Unsigned versions are refused whatever `requireSignedVersion` says.
        DownloadCase{"PrehashedWithoutVersion", "1.5.0", "prehashed-none", kPackage, false,
                     kUnsignedVersion},
        DownloadCase{"LegacyWithoutVersion", "1.5.0", "legacy-none", kPackageChunked, false,
                     kUnsignedVersion},
        DownloadCase{"LegacyChunkedBody", "1.5.0", "legacy-1.5.0", kPackageChunked, false, ""},
        DownloadCase{"ChunkedBody", "1.5.0", "prehashed-1.5.0", kPackageChunked, false, ""},
        DownloadCase{"NotFound",
                     "1.5.0",
                     "prehashed-1.5.0",
                     {{"status", 404}, {"body", "no"}},
                     false,
                     "`Download request failed with status: 404 Not Found`"},
        DownloadCase{"Forbidden",
                     "1.5.0",
                     "prehashed-1.5.0",
                     {{"status", 403}, {"body", ""}},
                     false,
                     "`Download request failed with status: 403 Forbidden`"},
        DownloadCase{"UnregisteredStatus",
                     "1.5.0",
                     "prehashed-1.5.0",
                     {{"status", 599}, {"reason", "Origin Hiccup"}, {"body", "x"}},
                     false,
                     "`Download request failed with status: 599 Origin Hiccup`"},
        DownloadCase{"AnotherKey", "1.5.0", "other-key", kPackage, false,
                     "The signature was created with a different key than the one provided"},
        DownloadCase{"TamperedPackage",
                     "1.5.0",
                     "prehashed-1.5.0",
                     {{"status", 200}, {"file", "tampered.bin"}},
                     false,
                     "The signature verification failed"},
        DownloadCase{"TamperedPackageLegacy",
                     "1.5.0",
                     "legacy-none",
                     {{"status", 200}, {"file", "tampered.bin"}},
                     false,
                     "The signature verification failed"},
        DownloadCase{"SignedForAnotherVersion", "1.5.1", "prehashed-1.5.0", kPackage, false,
                     "The update was signed for version 1.5.0 but the update endpoint announced "
                     "version 1.5.1. The endpoint response may have been tampered with to force "
                     "installing a different release."},
        DownloadCase{"VersionRequiredButMissing", "1.5.0", "legacy-none", kPackage, true,
                     kUnsignedVersion}),
    [](const testing::TestParamInfo<DownloadCase>& info) { return info.param.name; });

TEST_F(UpdateServers, DownloadReportsProgressAndTheEnd) {
  serve({{"/latest.json", route(manifest("1.5.0", both_keys()))},
         {"/pkg/package.bin", package_route()}});
  auto found = check(config({origin() + "/latest.json"}));
  ASSERT_TRUE(found.has_value() && found->has_value());
  std::size_t seen = 0, finished = 0;
  std::optional<std::uint64_t> total;
  auto bytes = download(
      **found,
      [&](std::size_t chunk, std::optional<std::uint64_t> t) {
        seen += chunk;
        total = t;
      },
      [&] { ++finished; });
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(seen, package_.size());
  EXPECT_EQ(total, package_.size());
  EXPECT_EQ(finished, 1u);
}

// A chunked body framed by its chunks: a Content-Length beside it (here far
// too short) is no size hint, and the whole body arrives.
TEST_F(UpdateServers, AChunkedBodyIgnoresItsContentLength) {
  json package = package_route();
  package["chunked"] = true;
  package["headers"] = {{"Content-Length", "1000"}};
  serve({{"/latest.json", route(manifest("1.5.0", both_keys()))}, {"/pkg/package.bin", package}});
  auto found = check(config({origin() + "/latest.json"}));
  ASSERT_TRUE(found.has_value() && found->has_value());
  std::size_t seen = 0;
  std::optional<std::optional<std::uint64_t>> total;
  auto bytes = download(**found, [&](std::size_t chunk, std::optional<std::uint64_t> t) {
    seen += chunk;
    total = t;
  });
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(seen, package_.size());
  ASSERT_TRUE(total.has_value());  // progress was reported
  EXPECT_EQ(*total, std::nullopt);
  EXPECT_TRUE(std::ranges::equal(bytes->bytes(), std::span(reinterpret_cast<const std::uint8_t*>(package_.data()),
                                                           package_.size())));
}

TEST_F(UpdateServers, RedirectsAreFollowedButNeverToPlainHttp) {
  const std::string plain_package = origin("plain") + "/pkg/package.bin";
  serve({{"/latest.json",
          route(manifest("1.5.0", {{"linux-x86_64", entry("prehashed-1.5.0", "/moved")}}))},
         {"/moved", json{{"status", 302}, {"headers", {{"Location", "/pkg/package.bin"}}}}},
         {"/downgrade", json{{"status", 302}, {"headers", {{"Location", plain_package}}}}},
         {"/pkg/package.bin", package_route()}});
  auto bytes = check_and_download(config({origin() + "/latest.json"}));
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(bytes->size(), package_.size());

  serve({{"/latest.json",
          route(manifest("1.5.0", {{"linux-x86_64", entry("prehashed-1.5.0", "/downgrade")}}))},
         {"/downgrade", json{{"status", 302}, {"headers", {{"Location", plain_package}}}}},
         {"/pkg/package.bin", package_route()}});
  bytes = check_and_download(config({origin() + "/latest.json"}));
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().kind, ErrorKind::kHttp);
  EXPECT_TRUE(requests("plain").empty());
}

// --------------------------------------------------------- mended faults

// A package URL over plain http is refused like such an endpoint, before
// anything is fetched from it; the dangerous setting relaxes both.
TEST_F(UpdateServers, APlainHttpPackageUrlIsRefused) {
  const std::string plain_package = origin("plain") + "/pkg/package.bin";
  serve({{"/latest.json",
          route(manifest("1.5.0", {{"linux-x86_64", json{{"url", plain_package},
                                                         {"signature", signatures_.at("prehashed-1.5.0")}}}}))},
         {"/pkg/package.bin", package_route()}});
  auto found = check(config({origin() + "/latest.json"}));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind, ErrorKind::kInsecureEndpoint);
  EXPECT_EQ(found.error().message, "The update package URL `" + plain_package +
                                       "` in the release manifest must use a secure protocol like `https`.");
  EXPECT_TRUE(requests("plain").empty());

  UpdaterConfig relaxed = config({origin() + "/latest.json"});
  relaxed.settings.dangerous_insecure_transport_protocol = true;
  found = check(relaxed);
  ASSERT_TRUE(found.has_value() && found->has_value()) << (found ? "" : found.error().message);
  EXPECT_EQ((*found)->download_url.href(), plain_package);
}

TEST_F(UpdateServers, BodiesAreCapped) {
  const std::string big_manifest(2 << 20, ' ');
  serve({{"/sized.json", route(big_manifest)},
         {"/endless.json", json{{"status", 200}, {"endless", true}}},
         {"/latest.json", route(manifest("1.5.0", both_keys()))},
         {"/pkg/package.bin", package_route()},
         {"/pkg/chunked.bin",
          json{{"status", 200}, {"file", path("package.bin")}, {"chunked", true}}}});
  for (const char* name : {"/sized.json", "/endless.json"}) {
    auto result = check(config({origin() + name}));
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error().kind, ErrorKind::kHttp);
    EXPECT_EQ(result.error().message, "the update manifest from " + origin() + name +
                                          " is larger than 1 MiB; the transfer was abandoned");
  }
  for (const char* file : {"/pkg/package.bin", "/pkg/chunked.bin"}) {
    serve({{"/latest.json",
            route(manifest("1.5.0", {{"linux-x86_64", entry("prehashed-1.5.0", file)}}))},
           {"/pkg/package.bin", package_route()},
           {"/pkg/chunked.bin",
            json{{"status", 200}, {"file", path("package.bin")}, {"chunked", true}}}});
    UpdaterConfig c = config({origin() + "/latest.json"});
    c.limits.max_package_bytes = 64 * 1024;
    auto bytes = check_and_download(c);
    ASSERT_FALSE(bytes.has_value()) << file;
    EXPECT_EQ(bytes.error().message, "the update package from " + origin() + file +
                                         " is larger than 64 KiB; the transfer was abandoned");
  }
}

TEST_F(UpdateServers, AStalledTransferFailsAndASlowOneDoesNot) {
  Socket silent;  // accepts connections (the kernel does) but never speaks TLS
  const int silent_port = silent.bind_loopback();
  ASSERT_TRUE(silent.listen());
  const std::string small = manifest("1.5.0", both_keys()).dump();
  serve({{"/head.json", json{{"status", 200}, {"stall", "before-head"}}},
         {"/body.json", json{{"status", 200}, {"body", small}, {"stall", "mid-body"}}},
         {"/slow.json",
          json{{"status", 200},
               {"body", R"({"version":"1.4.0","url":"https://u.test/p","signature":"s"})"},
               {"trickle", 0.08}}},
         {"/latest.json", route(small)},
         {"/pkg/stalls.bin",
          json{{"status", 200}, {"file", path("package.bin")}, {"stall", "mid-body"}}}});
  const std::string handshake =
      std::string("https://") + kHost + ":" + std::to_string(silent_port) + "/x.json";
  for (const std::string& endpoint :
       {origin() + "/head.json", origin() + "/body.json", handshake}) {
    UpdaterConfig c = config({endpoint});
    c.limits.stall_timeout = std::chrono::seconds(2);
    auto result = check(c);
    ASSERT_FALSE(result.has_value()) << endpoint;
    EXPECT_EQ(result.error().kind, ErrorKind::kHttp);
    EXPECT_EQ(result.error().message,
              "request to " + endpoint +
                  " failed: no data moved for 2 seconds; the transfer was abandoned");
  }
  // Remembered, and the next endpoint still answers.
  UpdaterConfig next = config({origin() + "/head.json", origin() + "/latest.json"});
  next.limits.stall_timeout = std::chrono::seconds(2);
  auto found = check(next);
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_TRUE(found->has_value());

  // About 5 seconds in all, but never 2 without a byte.
  UpdaterConfig slow = config({origin() + "/slow.json"});
  slow.limits.stall_timeout = std::chrono::seconds(2);
  auto slow_result = check(slow);
  EXPECT_TRUE(slow_result.has_value()) << slow_result.error().message;

  serve(
      {{"/latest.json",
        route(manifest("1.5.0", {{"linux-x86_64", entry("prehashed-1.5.0", "/pkg/stalls.bin")}}))},
       {"/pkg/stalls.bin",
        json{{"status", 200}, {"file", path("package.bin")}, {"stall", "mid-body"}}}});
  UpdaterConfig d = config({origin() + "/latest.json"});
  d.limits.stall_timeout = std::chrono::seconds(2);
  auto bytes = check_and_download(d);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message, "request to " + origin() +
                                       "/pkg/stalls.bin failed: no data moved for 2 seconds; the "
                                       "transfer was abandoned");
}

// ------------------------------------------------------- proxy and TLS

TEST_F(UpdateServers, ProxyFromTheEnvironment) {
  serve({{"/latest.json", json{{"status", 204}}}});
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ports_.at("proxy"));
  const std::string dead = "http://127.0.0.1:" + std::to_string(refused_port());
  const std::string https_target = std::string(kHost) + ":" + std::to_string(ports_.at("tls"));
  const std::string http_target = origin("plain") + "/latest.json";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool plain;             // endpoint on the plain HTTP server
    std::string via_proxy;  // what the proxy saw; empty: nothing
    bool fails = false;
  };
  const Case cases[] = {
      {"none", {}, false, ""},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy}}, false, "CONNECT " + https_target},
      {"https_proxy", {{"https_proxy", proxy}}, false, "CONNECT " + https_target},
      {"ALL_PROXY", {{"ALL_PROXY", proxy}}, false, "CONNECT " + https_target},
      {"all_proxy", {{"all_proxy", proxy}}, false, "CONNECT " + https_target},
      {"upper case wins",
       {{"HTTPS_PROXY", proxy}, {"https_proxy", dead}},
       false,
       "CONNECT " + https_target},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", dead}}, false, ""},
      {"NO_PROXY host", {{"HTTPS_PROXY", dead}, {"NO_PROXY", kHost}}, false, ""},
      {"no_proxy domain", {{"HTTPS_PROXY", dead}, {"no_proxy", ".tavrin.test"}}, false, ""},
      {"NO_PROXY star", {{"ALL_PROXY", dead}, {"NO_PROXY", "*"}}, false, ""},
      {"NO_PROXY elsewhere",
       {{"HTTPS_PROXY", proxy}, {"NO_PROXY", "other.test"}},
       false,
       "CONNECT " + https_target},
      {"dead proxy is used", {{"HTTPS_PROXY", dead}}, false, "", true},
      {"HTTP_PROXY", {{"HTTP_PROXY", proxy}}, true, "GET " + http_target},
      {"http_proxy", {{"http_proxy", proxy}}, true, "GET " + http_target},
      {"HTTP_PROXY in a CGI program", {{"HTTP_PROXY", dead}, {"REQUEST_METHOD", "GET"}}, true, ""},
      {"http_proxy in a CGI program",
       {{"HTTP_PROXY", dead}, {"http_proxy", proxy}, {"REQUEST_METHOD", "GET"}},
       true,
       "GET " + http_target},
  };
  const char* all_names[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                             "http_proxy",  "ALL_PROXY",   "all_proxy",
                             "NO_PROXY",    "no_proxy",    "REQUEST_METHOD"};
  for (const auto& c : cases) {
    test::write_file(path("proxy.log"), "");
    test::ScopedEnvironment env;
    for (const char* name : all_names) env.set(name, std::nullopt);
    for (const auto& [name, value] : c.env) env.set(name, value);
    UpdaterConfig config_ = config({c.plain ? http_target : origin() + "/latest.json"});
    config_.settings.dangerous_insecure_transport_protocol = c.plain;
    auto result = check(config_);
    EXPECT_EQ(result.has_value(), !c.fails)
        << c.name << (result ? "" : ": " + result.error().message);
    std::vector<std::string> seen;
    for (const auto& entry : read_log(path("proxy.log"))) {
      seen.push_back(entry["method"].get<std::string>() + " " + entry["target"].get<std::string>());
    }
    EXPECT_EQ(seen, c.via_proxy.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.via_proxy})
        << c.name;
  }
}

TEST_F(UpdateServers, AnExplicitNoProxySettingIgnoresTheEnvironment) {
  serve({{"/latest.json", json{{"status", 204}}}});
  test::ScopedEnvironment env;
  env.set("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(refused_port()));
  UpdaterConfig c = config({origin() + "/latest.json"});
  c.proxy = NoProxy{};
  EXPECT_TRUE(check(c).has_value());
}

TEST_F(UpdateServers, CertificatesAreCheckedUnlessRelaxed) {
  serve({{"/latest.json", json{{"status", 204}}}});
  struct Case {
    const char* name;
    std::string endpoint;
    bool invalid_certs, invalid_hostnames;
    bool accepted;
  };
  const std::string untrusted = origin("untrusted") + "/latest.json";
  // 127.0.0.9 is loopback but not a name the sandbox certificate carries.
  const std::string other_name = origin("tls", "127.0.0.9") + "/latest.json";
  const Case cases[] = {
      {"trusted", origin() + "/latest.json", false, false, true},
      {"untrusted", untrusted, false, false, false},
      {"untrusted, hostnames relaxed", untrusted, false, true, false},
      {"untrusted, certificates relaxed", untrusted, true, false, true},
      {"other name", other_name, false, false, false},
      {"other name, hostnames relaxed", other_name, false, true, true},
      {"other name, certificates relaxed", other_name, true, false, true},
  };
  for (const auto& c : cases) {
    UpdaterConfig config_ = config({c.endpoint});
    config_.settings.dangerous_accept_invalid_certs = c.invalid_certs;
    config_.settings.dangerous_accept_invalid_hostnames = c.invalid_hostnames;
    auto result = check(config_);
    EXPECT_EQ(result.has_value(), c.accepted)
        << c.name << (result ? "" : ": " + result.error().message);
    if (!result) {
      EXPECT_EQ(result.error().kind, ErrorKind::kHttp) << c.name;
    }
  }
}

}  // namespace
}  // namespace tavrin::updater
