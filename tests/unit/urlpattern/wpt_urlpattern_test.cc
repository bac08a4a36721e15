// Runs every case of the web-platform-tests URL pattern table: pattern
// strings as compiled, test() and exec() results, groups and inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "url/url.h"
#include "urlpattern/url_pattern.h"

namespace tavrin::urlpattern {
namespace {

using nlohmann::json;

// JavaScript strings may hold lone surrogates, which a USVString argument
// turns into U+FFFD; the JSON parser would refuse them, so do it first.
std::string replace_lone_surrogates(const std::string& text) {
  const auto hex4 = [&](std::size_t at, unsigned& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      value *= 16;
      if (c >= '0' && c <= '9') value += static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value += static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value += static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    unsigned unit = 0;
    if (text[i + 1] == 'u' && hex4(i + 2, unit) && unit >= 0xD800 && unit <= 0xDFFF) {
      unsigned trail = 0;
      const bool paired = unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' &&
                          text[i + 7] == 'u' && hex4(i + 8, trail) && trail >= 0xDC00 && trail <= 0xDFFF;
      if (paired) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    out.append(text, i, 2);  // any other escape, "\\\\" included
    ++i;
  }
  return out;
}

constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

std::optional<std::string>* init_member(UrlPatternInit& init, std::string_view key) {
  if (key == "protocol") return &init.protocol;
  if (key == "username") return &init.username;
  if (key == "password") return &init.password;
  if (key == "hostname") return &init.hostname;
  if (key == "port") return &init.port;
  if (key == "pathname") return &init.pathname;
  if (key == "search") return &init.search;
  if (key == "hash") return &init.hash;
  if (key == "baseURL") return &init.base_url;
  return nullptr;
}

const std::optional<std::string>& init_member(const UrlPatternInit& init, std::string_view key) {
  return *init_member(const_cast<UrlPatternInit&>(init), key);
}

std::optional<UrlPatternInit> to_init(const json& object) {
  if (!object.is_object()) return std::nullopt;
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    std::optional<std::string>* member = init_member(init, key);
    if (member == nullptr) continue;  // a dictionary ignores unknown members
    if (!value.is_string()) return std::nullopt;
    *member = value.get<std::string>();
  }
  return init;
}

const std::string& pattern_component(const UrlPattern& pattern, std::string_view name) {
  if (name == "protocol") return pattern.protocol();
  if (name == "username") return pattern.username();
  if (name == "password") return pattern.password();
  if (name == "hostname") return pattern.hostname();
  if (name == "port") return pattern.port();
  if (name == "pathname") return pattern.pathname();
  if (name == "search") return pattern.search();
  return pattern.hash();
}

const ComponentResult& result_component(const UrlPatternResult& result, std::string_view name) {
  if (name == "protocol") return result.protocol;
  if (name == "username") return result.username;
  if (name == "password") return result.password;
  if (name == "hostname") return result.hostname;
  if (name == "port") return result.port;
  if (name == "pathname") return result.pathname;
  if (name == "search") return result.search;
  return result.hash;
}

// The URL API's getter for `component` of `url`, without its separator.
std::string url_component(const url::Url& url, std::string_view component) {
  if (component == "protocol") return url.scheme;
  if (component == "hostname") return url.hostname();
  if (component == "port") return url.port_string();
  if (component == "pathname") return url.pathname();
  if (component == "search") return url.search().empty() ? "" : url.search().substr(1);
  return url.hash().empty() ? "" : url.hash().substr(1);
}

bool contains(const json& list, std::string_view value) {
  if (!list.is_array()) return false;
  for (const json& item : list) {
    if (item.is_string() && item.get<std::string>() == value) return true;
  }
  return false;
}

// The arguments of a URLPattern constructor call, or why the call throws.
struct PatternArguments {
  std::variant<std::string, UrlPatternInit> input;
  std::optional<std::string> base_url;
  UrlPatternOptions options;
  bool invalid_call = false;
};

PatternArguments read_pattern_arguments(const json& args) {
  PatternArguments out;
  out.input = UrlPatternInit{};
  std::size_t i = 0;
  const auto read_options = [&](const json& value) {
    if (!value.is_object()) return false;
    for (const auto& [key, option] : value.items()) {
      if (key != "ignoreCase" || !option.is_boolean()) return false;
      out.options.ignore_case = option.get<bool>();
    }
    return true;
  };
  if (args.size() > i) {
    if (args[i].is_string()) {
      out.input = args[i].get<std::string>();
    } else if (auto init = to_init(args[i])) {
      out.input = *init;
    } else {
      out.invalid_call = true;
    }
    ++i;
  }
  if (args.size() > i && args[i].is_string()) {
    out.base_url = args[i].get<std::string>();
    ++i;
  }
  if (args.size() > i) {
    if (!read_options(args[i])) out.invalid_call = true;
    ++i;
  }
  if (args.size() > i) out.invalid_call = true;
  // A base URL goes with a string; with components it is an error.
  if (out.base_url && std::holds_alternative<UrlPatternInit>(out.input)) out.invalid_call = true;
  return out;
}

std::expected<UrlPattern, PatternError> construct(const PatternArguments& args) {
  if (args.invalid_call) return std::unexpected(PatternError{"invalid constructor call"});
  if (const auto* text = std::get_if<std::string>(&args.input)) {
    return compile(*text, args.base_url, args.options);
  }
  return compile(std::get<UrlPatternInit>(args.input), args.options);
}

class CaseChecker {
 public:
  explicit CaseChecker(const json& entry) : entry_(entry) {}

  // Empty when the case passes; otherwise what went wrong.
  std::string run() {
    const json& pattern_args = entry_.at("pattern");
    const PatternArguments args = read_pattern_arguments(pattern_args);
    auto pattern = construct(args);
    const json expected_obj = entry_.value("expected_obj", json::object());
    if (expected_obj.is_string() && expected_obj.get<std::string>() == "error") {
      if (pattern) fail("compiled, expected an error");
      return problems_.str();
    }
    if (!pattern) {
      fail("did not compile: " + pattern.error().reason);
      return problems_.str();
    }
    check_pattern_strings(*pattern, pattern_args, expected_obj);
    if (entry_.contains("expected_match")) check_match(*pattern);
    return problems_.str();
  }

 private:
  void fail(const std::string& what) { problems_ << (problems_.tellp() > 0 ? "; " : "") << what; }

  void check_pattern_strings(const UrlPattern& pattern, const json& args, const json& expected_obj) {
    std::optional<url::Url> base;
    if (!args.empty() && args[0].is_object() && args[0].contains("baseURL")) {
      if (auto parsed = url::parse(args[0]["baseURL"].get<std::string>())) base = *parsed;
    } else if (args.size() > 1 && args[1].is_string()) {
      if (auto parsed = url::parse(args[1].get<std::string>())) base = *parsed;
    }
    static const std::map<std::string, std::vector<std::string>> kEarlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    const json empty_components = entry_.value("exactly_empty_components", json::array());
    for (const std::string component : kComponents) {
      std::string expected;
      const bool init_pattern = !args.empty() && args[0].is_object();
      if (expected_obj.is_object() && expected_obj.contains(component)) {
        expected = expected_obj[component].get<std::string>();
      } else if (contains(empty_components, component)) {
        expected = "";
      } else if (init_pattern && args[0].contains(component) &&
                 !args[0][component].get<std::string>().empty()) {
        expected = args[0][component].get<std::string>();
      } else if (init_pattern && std::any_of(kEarlier.at(component).begin(), kEarlier.at(component).end(),
                                             [&](const std::string& c) { return args[0].contains(c); })) {
        expected = "*";
      } else if (base && component != "username" && component != "password") {
        expected = url_component(*base, component);
      } else {
        expected = "*";
      }
      const std::string& actual = pattern_component(pattern, component);
      if (actual != expected) fail(component + " pattern is \"" + actual + "\", expected \"" + expected + "\"");
    }
  }

  void check_match(const UrlPattern& pattern) {
    const json inputs = entry_.value("inputs", json::array());
    const json& expected = entry_["expected_match"];
    // Components plus a separate base URL is a TypeError in test()/exec().
    bool invalid_call = inputs.size() > 2 || (inputs.size() == 2 && !inputs[0].is_string()) ||
                        (inputs.size() == 2 && !inputs[1].is_string());
    std::optional<UrlPatternInit> init;
    if (!inputs.empty() && !inputs[0].is_string()) {
      init = to_init(inputs[0]);
      if (!init) invalid_call = true;
    }
    if (expected.is_string() && expected.get<std::string>() == "error") {
      if (!invalid_call) fail("expected test()/exec() to throw");
      return;
    }
    if (invalid_call) {
      fail("inputs are not a valid call");
      return;
    }
    std::optional<UrlPatternResult> result;
    bool tested = false;
    if (inputs.empty()) {
      result = pattern.exec(UrlPatternInit{});
      tested = pattern.test(UrlPatternInit{});
    } else if (init) {
      result = pattern.exec(*init);
      tested = pattern.test(*init);
    } else {
      std::optional<std::string> base;
      if (inputs.size() == 2) base = inputs[1].get<std::string>();
      const std::string url = inputs[0].get<std::string>();
      result = pattern.exec(url, base);
      tested = pattern.test(url, base);
    }
    if (tested != result.has_value()) fail("test() and exec() disagree");
    if (expected.is_null()) {
      if (result) fail("matched, expected no match");
      return;
    }
    if (!result) {
      fail("no match, expected a match");
      return;
    }
    check_inputs(*result, expected.contains("inputs") ? expected["inputs"] : inputs);
    const json empty_components = entry_.value("exactly_empty_components", json::array());
    for (const std::string component : kComponents) {
      json expected_component;
      if (expected.contains(component)) {
        expected_component = expected[component];
      } else {
        expected_component = {{"input", ""}, {"groups", json::object()}};
        if (!contains(empty_components, component)) expected_component["groups"]["0"] = "";
      }
      check_component(component, result_component(*result, component), expected_component);
    }
  }

  void check_inputs(const UrlPatternResult& result, const json& expected) {
    if (result.inputs.size() != expected.size()) {
      fail("result has " + std::to_string(result.inputs.size()) + " inputs, expected " +
           std::to_string(expected.size()));
      return;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (const auto* text = std::get_if<std::string>(&result.inputs[i])) {
        if (!expected[i].is_string() || expected[i].get<std::string>() != *text) fail("inputs[" + std::to_string(i) + "] differs");
        continue;
      }
      const auto& init = std::get<UrlPatternInit>(result.inputs[i]);
      for (const std::string component : kComponents) {
        std::optional<std::string> want;
        if (expected[i].is_object() && expected[i].contains(component)) want = expected[i][component].get<std::string>();
        if (init_member(init, component) != want) fail("inputs[" + std::to_string(i) + "]." + component + " differs");
      }
    }
  }

  void check_component(const std::string& name, const ComponentResult& actual, const json& expected) {
    const std::string want_input = expected.value("input", "");
    if (actual.input != want_input) {
      fail(name + ".input is \"" + actual.input + "\", expected \"" + want_input + "\"");
    }
    std::map<std::string, std::optional<std::string>> want_groups;
    const json groups = expected.value("groups", json::object());
    for (const auto& [key, value] : groups.items()) {
      want_groups[key] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
    std::map<std::string, std::optional<std::string>> actual_groups(actual.groups.begin(), actual.groups.end());
    if (actual_groups != want_groups) {
      std::string description;
      for (const auto& [key, value] : actual_groups) {
        description += " " + key + "=" + (value ? "\"" + *value + "\"" : "undefined");
      }
      fail(name + " groups differ; got" + description);
    }
  }

  const json& entry_;
  std::ostringstream problems_;
};

TEST(UrlPatternWpt, EveryCaseOfTheTableHolds) {
  const std::string path = std::string(TAVRIN_WPT_DIR) + "/urlpatterntestdata.json";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << path;
  std::ostringstream text;
  text << file.rdbuf();
  const json data = json::parse(replace_lone_surrogates(text.str()), nullptr, false);
  ASSERT_FALSE(data.is_discarded()) << path << " is not valid JSON";
  ASSERT_TRUE(data.is_array());

  const std::map<std::string, std::string> known_failures = {
  };
  std::size_t total = 0;
  std::size_t passed = 0;
  std::vector<std::string> unexpected_failures;
  std::vector<std::string> unexpected_passes;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;  // comments
    ++total;
    const std::string label = "pattern " + entry["pattern"].dump() + " inputs " +
                              entry.value("inputs", json::array()).dump();
    const std::string problem = CaseChecker(entry).run();
    const auto known = known_failures.find(entry["pattern"].dump());
    if (problem.empty()) {
      ++passed;
      if (known != known_failures.end()) unexpected_passes.push_back(label);
      continue;
    }
    if (known == known_failures.end()) unexpected_failures.push_back(label + ": " + problem);
  }
  std::printf("urlpatterntestdata: %zu/%zu passed\n", passed, total);
  for (const std::string& failure : unexpected_failures) ADD_FAILURE() << failure;
  for (const std::string& pass : unexpected_passes) ADD_FAILURE() << "listed as a known failure but passes: " << pass;
}

}  // namespace
}  // namespace tavrin::urlpattern
