// Benchmark: download + verification of one large package by the update
// client, against curl fetching it plus `minisign -V` verifying it, in the
// same run, from the same loopback HTTPS server; and the client's peak
// memory against the package size. A second client row receives the same
// body the same way but verifies nothing, to show what verification adds.
//
//   tools/sandbox/enter.sh -- <build>/tests/bench/update_download/update_download_bench
//       [--megabytes 200] [--rounds 5] [--rate 100]
//
// Two modes, one after the other: unpaced (the loopback server sends as fast
// as it can, so server, receiver and hash compete for the same cores) and
// paced (the server sends at --rate MB/s, 0 to skip, like a real fast link:
// verification that keeps up with the bytes adds next to nothing there).
// In each, the client with and without verification alternate which goes
// first; their ratio is taken per round and its median and range printed.
//
// Each measured download runs in a child process of its own, so that its
// peak resident memory (getrusage of the child) belongs to that download.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/updater/support/test_support.h"
#include "updater/download/package_bytes.h"
#include "updater/download/page_warmer.h"
#include "updater/transport/request_settings.h"
#include "updater/updater.h"

namespace {

using namespace tavrin::updater;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system, all threads
  long peak_kib = 0;
  int status = -1;
};

// Runs argv in a child; wall time and the child's peak resident memory.
Run measure(const std::vector<std::string>& argv) {
  Run run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  auto secs = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpu_seconds = secs(usage.ru_utime) + secs(usage.ru_stime);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One command's runs: medians of wall and CPU time, the highest peak.
struct Series {
  std::vector<double> seconds, cpu_seconds;
  long peak_kib = 0;

  void add(const Run& run) {
    seconds.push_back(run.seconds);
    cpu_seconds.push_back(run.cpu_seconds);
    peak_kib = std::max(peak_kib, run.peak_kib);
  }
  double wall() const { return median(seconds); }
  double cpu() const { return median(cpu_seconds); }
  std::string spread() const;
};

// "min-max" of the values, three decimals.
std::string range_text(const std::vector<double>& v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f-%.3f", *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return text;
}

std::string Series::spread() const { return range_text(seconds); }

// The 1, 5 and 15 minute load averages.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Child mode: download and verify, print the resident memory before.
int download_child(const std::string& url, const std::string& signature_file,
                   const std::string& pubkey_file, std::size_t expected_size) {
  Update update;
  update.version = "1.5.0";
  update.download_url = tavrin::url::parse(url).value();
  update.signature = tavrin::updater::test::read_file(signature_file);  // already base64
  update.pubkey = tavrin::updater::test::base64(tavrin::updater::test::read_file(pubkey_file));
  update.request.require_signed_version = true;
  std::fprintf(stderr, "child: resident before the download %ld KiB\n", resident_kib());
  // Where the time goes: until the first body byte, until the last one,
  // and what verification adds after it.
  const auto start = Clock::now();
  std::optional<Clock::time_point> first_byte, transferred;
  auto bytes = download(
      update, [&](std::size_t, std::optional<std::uint64_t>) {
        if (!first_byte) first_byte = Clock::now();
      },
      [&] { transferred = Clock::now(); });
  const auto done = Clock::now();
  auto seconds = [](Clock::time_point from, std::optional<Clock::time_point> to) {
    return to ? std::chrono::duration<double>(*to - from).count() : -1.0;
  };
  std::fprintf(stderr,
               "child: first byte %.3f s, body %.3f s, after the body %.3f s (download() %.3f s)\n",
               seconds(start, first_byte), first_byte ? seconds(*first_byte, transferred) : -1.0,
               transferred ? seconds(*transferred, done) : -1.0, seconds(start, done));
  if (!bytes) {
    std::fprintf(stderr, "download failed: %s\n", bytes.error().message.c_str());
    return 1;
  }
  return bytes->size() == expected_size ? 0 : 2;
}

// Child mode: what download() does up to the last body byte (same client
// options, headers, size cap, block and page warming), without a verifier.
// Built here from the updater's public pieces: the library itself has no
// way to skip verification, and gets none for this.
int receive_child(const std::string& url_text, std::size_t expected_size) {
  const auto start = Clock::now();  // as download(), client creation included
  const RequestSettings request;
  const tavrin::url::Url target = tavrin::url::parse(url_text).value();
  const std::vector<Header> headers = with_accept(request.headers, "application/octet-stream");
  auto client = make_http_client(client_options(request));
  if (!client) {
    std::fprintf(stderr, "client: %s\n", client.error().message.c_str());
    return 1;
  }
  const std::size_t cap = request.limits.max_package_bytes;
  PackageBytes package;
  // Declared after the block it reads, so it goes first.
  std::optional<PageWarmer> warmer;
  std::optional<Clock::time_point> first_byte;
  auto on_head = [&](const ResponseHead& head) -> std::expected<BodyAction, Error> {
    if (head.status < 200 || head.status > 299) {
      return std::unexpected(Error::download_status(head.status, head.reason));
    }
    if (head.content_length) {
      if (*head.content_length > cap) return std::unexpected(Error{ErrorKind::kHttp, "too large"});
      if (!package.reserve(*head.content_length)) {
        return std::unexpected(Error{ErrorKind::kHttp, "out of memory"});
      }
      // The receiver's threshold for warming (1 MiB).
      if (*head.content_length >= (std::uint64_t{1} << 20)) warmer.emplace(package.block());
    }
    return BodyAction::kRead;
  };
  auto on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, Error> {
    if (!first_byte) first_byte = Clock::now();
    if (chunk.size() > cap - package.size()) {
      return std::unexpected(Error{ErrorKind::kHttp, "too large"});
    }
    if (!package.fits(chunk.size())) warmer.reset();  // the block is about to move
    if (!package.append(chunk)) return std::unexpected(Error{ErrorKind::kHttp, "out of memory"});
    return {};
  };
  auto head = (*client)->get(target, headers, on_head, on_chunk);
  warmer.reset();
  const auto done = Clock::now();
  auto seconds = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  };
  std::fprintf(stderr, "child (no verification): first byte %.3f s, body %.3f s\n",
               first_byte ? seconds(start, *first_byte) : -1.0,
               first_byte ? seconds(*first_byte, done) : -1.0);
  if (!head) {
    std::fprintf(stderr, "receive failed: %s\n", head.error().message.c_str());
    return 1;
  }
  return package.size() == expected_size ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() == 6 && args[1] == "--child") {
    return download_child(args[2], args[3], args[4], std::stoull(args[5]));
  }
  if (args.size() == 4 && args[1] == "--receive-child") {
    return receive_child(args[2], std::stoull(args[3]));
  }
  std::size_t megabytes = 200;
  int rounds = 5;
  double rate_mb = 100;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--megabytes") megabytes = std::stoul(args[i + 1]);
    if (args[i] == "--rounds") rounds = std::stoi(args[i + 1]);
    if (args[i] == "--rate") rate_mb = std::stod(args[i + 1]);
  }
  if (!std::getenv("TAVRIN_SANDBOX")) {
    std::fprintf(stderr, "run this inside tools/sandbox/enter.sh\n");
    return 2;
  }
  test::TempDir dir;
  const std::size_t size = megabytes << 20;
  {
    std::ofstream out(dir / "package.bin", std::ios::binary);
    std::mt19937_64 rng(1);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t written = 0; written < size; written += block.size() * 8) {
      for (auto& word : block) word = rng();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(std::min(block.size() * 8, size - written)));
    }
  }
  test::SigningKey key(dir.path(), "bench");
  if (!key.error().empty()) {
    std::fprintf(stderr, "%s\n", key.error().c_str());
    return 1;
  }
  // Pre-hashed, the algorithm minisign uses by default.
  auto signature =
      key.sign(dir / "package.bin", test::SigningKey::Algorithm::kPrehashed, "version:1.5.0");
  if (!signature) return 1;
  test::write_file(dir / "package.minisig", *signature);  // base64; decoded below for minisign
  {
    auto text = test::run({"/usr/bin/base64", "-d", (dir / "package.minisig").string()});
    test::write_file(dir / "package.bin.minisig", text.out);
  }

  // The same file twice: as fast as the server can send it, and paced at a
  // fixed rate, as a real fast link would deliver it.
  nlohmann::json routes = {
      {"/package.bin", {{"status", 200}, {"file", (dir / "package.bin").string()}}},
      {"/paced/package.bin",
       {{"status", 200}, {"file", (dir / "package.bin").string()}, {"rate", rate_mb * 1e6}}}};
  test::write_file(dir / "routes.json", routes.dump());
  const std::string server = std::string(TAVRIN_SOURCE_DIR) + "/tests/e2e/updater/update_server.py";
  test::Child child({"python3", server, "--bind", "127.0.0.2", "--routes",
                     (dir / "routes.json").string(), "--log", (dir / "requests.log").string(),
                     "--ready", (dir / "ready").string()});
  if (!test::wait_for_file(dir / "ready", 60)) return 1;
  const int port = nlohmann::json::parse(test::read_file(dir / "ready"))["port"].get<int>();
  const std::string origin = "https://updates.tavrin.test:" + std::to_string(port);

  // The public key file minisign -V reads.
  fs::path pubkey_file;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().extension() == ".pub") pubkey_file = entry.path();
  }

  std::printf("package: %zu MiB, pre-hashed signature, %d rounds; load average at start %s\n",
              megabytes, rounds, load_average().c_str());
  for (const bool paced : {false, true}) {
    if (paced && rate_mb <= 0) continue;
    const std::string url = origin + (paced ? "/paced/package.bin" : "/package.bin");
    Series ours, alone, curl_null, curl_file, verify;
    std::vector<double> ratios;  // per round: client with verification / without
    for (int round = 0; round < rounds; ++round) {
      // A and B alternate which goes first, so that a drift in the
      // machine's load falls on both alike.
      auto run_ours = [&] {
        return measure({args[0], "--child", url, (dir / "package.minisig").string(),
                        pubkey_file.string(), std::to_string(size)});
      };
      auto run_alone = [&] { return measure({args[0], "--receive-child", url, std::to_string(size)}); };
      Run a, r;
      if (round % 2 == 0) {
        a = run_ours();
        r = run_alone();
      } else {
        r = run_alone();
        a = run_ours();
      }
      if (a.status != 0 || r.status != 0) {
        std::fprintf(stderr, "our download failed (%d, without verification %d)\n", a.status,
                     r.status);
        return 1;
      }
      ours.add(a);
      alone.add(r);
      ratios.push_back(a.seconds / r.seconds);
      Run b = measure({"curl", "-sS", "-o", "/dev/null", url});
      Run c = measure({"curl", "-sS", "-o", (dir / "fetched.bin").string(), url});
      Run d = measure({"minisign", "-Vq", "-p", pubkey_file.string(), "-m",
                       (dir / "fetched.bin").string(), "-x", (dir / "package.bin.minisig").string()});
      if (b.status || c.status || d.status) {
        std::fprintf(stderr, "curl or minisign failed (%d %d %d)\n", b.status, c.status, d.status);
        return 1;
      }
      curl_null.add(b);
      curl_file.add(c);
      verify.add(d);
      fs::remove(dir / "fetched.bin");
    }
    const double o = ours.wall(), r = alone.wall(), n = curl_null.wall();
    const double f = curl_file.wall(), v = verify.wall();
    if (paced) {
      std::printf("\npaced: the server sends at %.0f MB/s (%.3f s for the package at that rate)\n",
                  rate_mb, static_cast<double>(size) / (rate_mb * 1e6));
    } else {
      std::printf("\nunpaced: the server sends as fast as it can (it shares the cores)\n");
    }
    std::printf("  update client, download + verify (in memory): %7.3f s  [%s]\n", o,
                ours.spread().c_str());
    std::printf("  update client, download alone (in memory):    %7.3f s  [%s]\n", r,
                alone.spread().c_str());
    std::printf("  curl -o /dev/null (download alone):           %7.3f s\n", n);
    std::printf("  curl -o file:                                 %7.3f s\n", f);
    std::printf("  minisign -V on that file:                     %7.3f s\n", v);
    std::printf("  curl -o file + minisign -V:                   %7.3f s\n", f + v);
    std::printf("  download + verify / download alone, paired per round: median %.3f [%s]\n",
                median(ratios), range_text(ratios).c_str());
    std::printf("  ratio, client / (curl + minisign -V):         %7.3f\n", o / (f + v));
    std::printf("  ratio, client alone / curl -o /dev/null:      %7.3f\n", r / n);
    std::printf(
        "  CPU time (user + system, medians): client %.3f s, client alone %.3f s, "
        "curl -o file + minisign -V %.3f s (curl %.3f, minisign %.3f)\n",
        ours.cpu(), alone.cpu(), curl_file.cpu() + verify.cpu(), curl_file.cpu(), verify.cpu());
    std::printf("  peak resident memory of the client: %ld MiB for a %zu MiB package (+%ld MiB)\n",
                ours.peak_kib / 1024, megabytes,
                ours.peak_kib / 1024 - static_cast<long>(megabytes));
  }
  std::printf("\nload average at the end %s\n", load_average().c_str());
  return 0;
}
