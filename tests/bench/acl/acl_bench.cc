// The admission check on the calls the shell sees: admitted and refused
// checks per second ("items_per_second"). Run by hand, e.g.
//   acl_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "framework/policy/acl.h"
#include "framework/core/local_origin.h"
#include "config/permissions/permission_data.h"

namespace tavrin::acl {
namespace {

constexpr std::string_view kOrigin = "https://workspace.example.com";

const PermissionData& shell_data() {
  static const PermissionData data = [] {
    auto d = config::make_permission_data(kOrigin);
    if (!d) {
      std::cerr << d.error().message << "\n";
      std::abort();
    }
    return std::move(*d);
  }();
  return data;
}

OriginInfo origins(bool with_frontend_base) {
  OriginInfo info{std::nullopt, *url::parse(app::kLocalOrigin), {}};
  if (with_frontend_base) info.frontend_base_url = *url::parse(std::string(kOrigin) + "/app");
  return info;
}

void run(benchmark::State& state, std::string_view command, std::string_view window,
         std::string_view page_text, bool with_frontend_base, bool expect_admitted) {
  const PermissionData& data = shell_data();
  const OriginInfo info = origins(with_frontend_base);
  const url::Url page = *url::parse(page_text);
  const Caller caller{window, window, page};
  if (check(data, command, caller, info).has_value() != expect_admitted) {
    state.SkipWithError("unexpected outcome");
    return;
  }
  for (auto _ : state) {
    auto result = check(data, command, caller, info);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

// As the shell runs: service pages are local through the frontend base URL.
void Admitted_HostedPage(benchmark::State& s) {
  run(s, "plugin:notification|notify", "main", "https://workspace.example.com/app", true, true);
}
void Admitted_OpenUrlWithScope(benchmark::State& s) {
  run(s, "plugin:opener|open_url", "main", "https://workspace.example.com/app/inbox", true, true);
}
// Without a frontend base URL: two URL patterns tested per call.
void Admitted_RemotePatterns(benchmark::State& s) {
  run(s, "plugin:notification|notify", "main",
      "https://workspace.example.com/app/inbox/42?folder=archive#message-7", false, true);
}
void Refused_UnknownCommand(benchmark::State& s) {
  run(s, "plugin:dialog|message", "main", "https://workspace.example.com/app", true, false);
}
void Refused_ForeignPage(benchmark::State& s) {
  run(s, "plugin:notification|notify", "main", "https://evil.example.net/app", true, false);
}
void Refused_OtherWindow(benchmark::State& s) {
  run(s, "plugin:notification|notify", "settings", "https://workspace.example.com/app", true,
      false);
}

// What a bridge that parses the page's URL text per call pays in total.
void Admitted_ParseAndCheck(benchmark::State& state) {
  const PermissionData& data = shell_data();
  const OriginInfo info = origins(true);
  for (auto _ : state) {
    auto page = url::parse("https://workspace.example.com/app/inbox?folder=1");
    auto result = check(data, "plugin:notification|notify", Caller{"main", "main", *page}, info);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Admitted_HostedPage);
BENCHMARK(Admitted_OpenUrlWithScope);
BENCHMARK(Admitted_RemotePatterns);
BENCHMARK(Admitted_ParseAndCheck);
BENCHMARK(Refused_UnknownCommand);
BENCHMARK(Refused_ForeignPage);
BENCHMARK(Refused_OtherWindow);

}  // namespace
}  // namespace tavrin::acl
