// Runs the web-platform-tests URL Pattern cases (urlpatterntestdata.json)
// the way their JavaScript harness does: construct, compare each
// component's pattern string, then test()/exec() the inputs.
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standards/url/icu_runtime.h"
#include "standards/url/url.h"
#include "standards/urlpattern/url_pattern.h"

namespace tavrin::urlpattern {
namespace {

using nlohmann::json;

// Cases this implementation is known to fail, keyed by description, with
// the reason. Keep this short.
const std::map<std::string, std::string>& known_failures() {
  static const std::map<std::string, std::string> failures = {};
  return failures;
}

constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

const std::string& pattern_of(const UrlPattern& pattern, std::string_view component) {
  if (component == "protocol") return pattern.protocol();
  if (component == "username") return pattern.username();
  if (component == "password") return pattern.password();
  if (component == "hostname") return pattern.hostname();
  if (component == "port") return pattern.port();
  if (component == "pathname") return pattern.pathname();
  if (component == "search") return pattern.search();
  return pattern.hash();
}

const ComponentResult& result_of(const UrlPatternResult& result, std::string_view component) {
  if (component == "protocol") return result.protocol;
  if (component == "username") return result.username;
  if (component == "password") return result.password;
  if (component == "hostname") return result.hostname;
  if (component == "port") return result.port;
  if (component == "pathname") return result.pathname;
  if (component == "search") return result.search;
  return result.hash;
}

std::optional<std::string>* member_of(UrlPatternInit& init, std::string_view key) {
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

// Like a JavaScript dictionary conversion, keys that are no members are
// ignored.
std::optional<UrlPatternInit> init_from_json(const json& object) {
  if (!object.is_object()) return std::nullopt;
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    auto* member = member_of(init, key);
    if (!member) continue;
    if (!value.is_string()) return std::nullopt;
    *member = value.get<std::string>();
  }
  return init;
}

// Which constructor the pattern arguments select. Shapes the JavaScript
// constructor rejects with a TypeError (a dictionary with a separate base
// URL, options in place of the base URL) cannot be expressed through this
// API and count as construction errors.
struct PatternArgs {
  std::variant<std::string, UrlPatternInit> input;
  std::optional<std::string> base_url;
  UrlPatternOptions options;
};

std::optional<PatternArgs> pattern_args(const json& args) {
  PatternArgs out;
  if (!args.is_array() || args.size() > 3) return std::nullopt;
  if (args.empty()) {
    out.input = UrlPatternInit{};
    return out;
  }
  if (args[0].is_string()) {
    out.input = args[0].get<std::string>();
  } else if (auto init = init_from_json(args[0])) {
    out.input = *init;
  } else {
    return std::nullopt;
  }
  std::size_t next = 1;
  if (next < args.size() && args[next].is_string()) {
    if (!std::holds_alternative<std::string>(out.input)) return std::nullopt;
    out.base_url = args[next].get<std::string>();
    ++next;
  }
  if (next < args.size()) {
    if (!args[next].is_object()) return std::nullopt;
    for (const auto& [key, value] : args[next].items()) {
      if (key != "ignoreCase") continue;
      if (!value.is_boolean()) return std::nullopt;
      out.options.ignore_case = value.get<bool>();
    }
    ++next;
  }
  if (next != args.size()) return std::nullopt;
  return out;
}

std::expected<UrlPattern, PatternError> construct(const PatternArgs& args) {
  if (const auto* init = std::get_if<UrlPatternInit>(&args.input)) return compile(*init, args.options);
  const auto& text = std::get<std::string>(args.input);
  if (args.base_url) return compile(text, *args.base_url, args.options);
  return compile(text, args.options);
}

// The harness's default for a component pattern the case does not spell out.
std::string expected_pattern(const json& entry, std::string_view component) {
  const json& pattern = entry["pattern"];
  if (entry.contains("exactly_empty_components")) {
    for (const json& name : entry["exactly_empty_components"]) {
      if (name == component) return "";
    }
  }
  const bool first_is_object = !pattern.empty() && pattern[0].is_object();
  const std::string key(component);
  if (first_is_object && pattern[0].contains(key) && pattern[0][key].is_string() &&
      !pattern[0][key].get<std::string>().empty()) {
    return pattern[0][key].get<std::string>();
  }
  static const std::map<std::string, std::vector<std::string>> earlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (first_is_object) {
    for (const std::string& c : earlier.at(key)) {
      if (pattern[0].contains(c)) return "*";
    }
  }
  std::optional<std::string> base_text;
  if (first_is_object && pattern[0].contains("baseURL")) {
    base_text = pattern[0]["baseURL"].get<std::string>();
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    base_text = pattern[1].get<std::string>();
  }
  if (base_text && component != "username" && component != "password") {
    auto base = url::parse(*base_text);
    if (!base) return "<base URL does not parse>";
    if (component == "protocol") return base->scheme;
    if (component == "hostname") return base->hostname();
    if (component == "port") return base->port_string();
    if (component == "pathname") return base->pathname();
    if (component == "search") return base->query.value_or("");
    if (component == "hash") return base->fragment.value_or("");
  }
  return "*";
}

std::string quoted(const std::optional<std::string>& value) {
  return value ? "'" + *value + "'" : "undefined";
}

bool is_string_or_null_map(const json& value) {
  if (!value.is_object()) return false;
  for (const auto& [key, item] : value.items()) {
    if (!item.is_string() && !item.is_null()) return false;
  }
  return true;
}

// Whether the case has the shape run_case() relies on, so that reading it
// can neither throw nor hit a missing key.
bool well_formed(const json& entry) {
  if (!entry.contains("pattern") || !entry["pattern"].is_array()) return false;
  const json& pattern = entry["pattern"];
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL") &&
      !pattern[0]["baseURL"].is_string()) {
    return false;
  }
  if (entry.contains("exactly_empty_components")) {
    const json& names = entry["exactly_empty_components"];
    if (!names.is_array()) return false;
    for (const json& name : names) {
      if (!name.is_string()) return false;
    }
  }
  if (entry.contains("expected_obj") && entry["expected_obj"] != "error") {
    if (!entry["expected_obj"].is_object()) return false;
    for (const auto& [key, value] : entry["expected_obj"].items()) {
      if (!value.is_string()) return false;
    }
  }
  if (entry.contains("inputs") && !entry["inputs"].is_array()) return false;
  const bool construction_fails = entry.contains("expected_obj") && entry["expected_obj"] == "error";
  if (!entry.contains("expected_match")) return construction_fails || !entry.contains("inputs");
  const json& match = entry["expected_match"];
  if (match.is_null() || match == "error") return true;
  if (!match.is_object()) return false;
  for (const auto& [key, value] : match.items()) {
    if (key == "inputs") {
      if (!value.is_array()) return false;
      continue;
    }
    if (!value.is_object() || !value.contains("input") || !value["input"].is_string() ||
        !value.contains("groups") || !is_string_or_null_map(value["groups"])) {
      return false;
    }
  }
  return true;
}

// Whether `text` names a group with a non-ASCII code point (":café",
// ":℘"): only ICU knows which of those are identifier characters.
bool has_non_ascii_name(std::string_view text) {
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    std::size_t i = colon + 1;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                               text[i] == '_' || text[i] == '$')) {
      ++i;
    }
    if (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) return true;
  }
  return false;
}

// Whether the URL layer needs ICU for `text` as a hostname (key
// "hostname") or as a whole URL (a string argument or "baseURL").
bool host_needs_icu(std::string_view key, const std::string& text) {
  if (key == "hostname") {
    auto host = url::parse_host(text, /*is_opaque=*/false);
    return !host && host.error().reason == "idna unavailable";
  }
  if (key.empty() || key == "baseURL") {
    auto parsed = url::parse(text);
    return !parsed && parsed.error().reason == "idna unavailable";
  }
  return false;
}

// Whether the case's patterns or inputs reach ICU: names with non-ASCII
// code points, or non-ASCII host names. Without ICU such a case cannot
// run; with it (always on Linux) every case runs.
bool needs_icu(const json& value, std::string_view key = {}) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    return has_non_ascii_name(text) || host_needs_icu(key, text);
  }
  if (value.is_array()) {
    for (const json& item : value) {
      if (needs_icu(item)) return true;
    }
  }
  if (value.is_object()) {
    for (const auto& [member, item] : value.items()) {
      if (needs_icu(item, member)) return true;
    }
  }
  return false;
}

// Runs one well-formed case; returns what went wrong, or nothing.
std::optional<std::string> run_case(const json& entry) {
  std::ostringstream why;
  const auto args = pattern_args(entry["pattern"]);
  std::optional<std::expected<UrlPattern, PatternError>> compiled;
  if (args) compiled = construct(*args);
  const bool expect_error = entry.contains("expected_obj") && entry["expected_obj"] == "error";
  if (expect_error) {
    if (compiled && compiled->has_value()) return "constructed, but an error was expected";
    return std::nullopt;
  }
  if (!compiled) return "pattern arguments of a shape the API cannot express";
  if (!compiled->has_value()) return "construction failed: " + compiled->error().reason;
  const UrlPattern& pattern = **compiled;

  for (const char* component : kComponents) {
    std::string expected;
    if (entry.contains("expected_obj") && entry["expected_obj"].contains(component)) {
      expected = entry["expected_obj"][component].get<std::string>();
    } else {
      expected = expected_pattern(entry, component);
    }
    if (pattern_of(pattern, component) != expected) {
      why << component << " pattern '" << pattern_of(pattern, component) << "', expected '"
          << expected << "'; ";
    }
  }
  if (!why.str().empty()) return why.str();
  if (!entry.contains("inputs")) return std::nullopt;

  const json& inputs = entry["inputs"];
  std::optional<UrlPatternResult> result;
  bool expressible = true;
  if (inputs.empty()) {
    result = pattern.exec(UrlPatternInit{});
  } else if (inputs[0].is_string() && inputs.size() <= 2 &&
             (inputs.size() == 1 || inputs[1].is_string())) {
    const std::string url = inputs[0].get<std::string>();
    if (inputs.size() == 2) {
      result = pattern.exec(url, inputs[1].get<std::string>());
    } else {
      result = pattern.exec(url);
    }
    if (result.has_value() != pattern.test(url, inputs.size() == 2
                                                    ? std::optional<std::string>(inputs[1])
                                                    : std::nullopt)) {
      return "test() and exec() disagree";
    }
  } else if (auto init = inputs.size() == 1 ? init_from_json(inputs[0]) : std::nullopt) {
    result = pattern.exec(*init);
    if (result.has_value() != pattern.test(*init)) return "test() and exec() disagree";
  } else {
    expressible = false;
  }

  const json& expected_match = entry["expected_match"];
  if (expected_match == "error") {
    // A dictionary with a separate base URL: the JavaScript API throws, this
    // one has no such call.
    if (expressible) return "matched without error, but an error was expected";
    return std::nullopt;
  }
  if (!expressible) return "inputs of a shape the API cannot express";
  if (expected_match.is_null()) {
    if (result) return "matched, but no match was expected";
    return std::nullopt;
  }
  if (!result) return "no match, but a match was expected";

  const json& expected_inputs =
      expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
  if (expected_inputs.size() != result->inputs.size()) {
    why << "result has " << result->inputs.size() << " inputs; ";
  }
  for (std::size_t i = 0; i < expected_inputs.size() && i < result->inputs.size(); ++i) {
    if (expected_inputs[i].is_string()) {
      const auto* text = std::get_if<std::string>(&result->inputs[i]);
      if (!text || *text != expected_inputs[i]) why << "inputs[" << i << "] differs; ";
    } else {
      const auto* init = std::get_if<UrlPatternInit>(&result->inputs[i]);
      const auto expected_init = init_from_json(expected_inputs[i]);
      if (!init || !expected_init || *init != *expected_init) why << "inputs[" << i << "] differs; ";
    }
  }

  const bool has_empty_list = entry.contains("exactly_empty_components");
  for (const char* component : kComponents) {
    const ComponentResult& actual = result_of(*result, component);
    std::string expected_input;
    std::map<std::string, std::optional<std::string>> expected_groups;
    if (expected_match.contains(component)) {
      const json& c = expected_match[component];
      expected_input = c["input"].get<std::string>();
      for (const auto& [name, value] : c["groups"].items()) {
        expected_groups[name] = value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
      }
    } else {
      bool exactly_empty = false;
      if (has_empty_list) {
        for (const json& name : entry["exactly_empty_components"]) exactly_empty |= name == component;
      }
      if (!exactly_empty) expected_groups["0"] = "";
    }
    const std::map<std::string, std::optional<std::string>> actual_groups(actual.groups.begin(),
                                                                          actual.groups.end());
    if (actual.input != expected_input) {
      why << component << " input '" << actual.input << "', expected '" << expected_input << "'; ";
    }
    if (actual_groups != expected_groups) {
      why << component << " groups {";
      for (const auto& [name, value] : actual_groups) why << name << ": " << quoted(value) << ", ";
      why << "}, expected {";
      for (const auto& [name, value] : expected_groups) why << name << ": " << quoted(value) << ", ";
      why << "}; ";
    }
  }
  if (!why.str().empty()) return why.str();
  return std::nullopt;
}

bool is_hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return false;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

unsigned hex4(std::string_view text, std::size_t at) {
  return static_cast<unsigned>(std::stoul(std::string(text.substr(at, 4)), nullptr, 16));
}

// The cases hold lone surrogates, which JavaScript turns into U+FFFD when it
// passes them to the URLPattern API; JSON parsers reject them. Do the same
// replacement on the escapes before parsing.
std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] != 'u' || !is_hex4(text, i + 2)) {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    const unsigned unit = hex4(text, i + 2);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && text.substr(i + 6, 2) == "\\u" && is_hex4(text, i + 8) &&
        hex4(text, i + 8) >= 0xDC00 && hex4(text, i + 8) <= 0xDFFF) {
      out.append(text.substr(i, 12));
      i += 11;
    } else if (high || low) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(text.substr(i, 6));
      i += 5;
    }
  }
  return out;
}

TEST(UrlPatternWpt, AllCases) {
  const std::string path = std::string(TAVRIN_WPT_DIR) + "/urlpatterntestdata.json";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << path;
  std::stringstream text;
  text << file.rdbuf();
  const json cases = json::parse(replace_lone_surrogates(text.str()), nullptr, false);
  ASSERT_FALSE(cases.is_discarded()) << path << " is not JSON";
  ASSERT_TRUE(cases.is_array());

  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t skipped = 0;
  const bool icu = url::icu_available();
  for (const json& entry : cases) {
    if (!entry.is_object()) continue;  // comments
    ++total;
    if (!icu && (needs_icu(entry.value("pattern", json())) ||
                 needs_icu(entry.value("inputs", json())))) {
      ++skipped;
      continue;
    }
    const std::string description =
        "Pattern: " + (entry.contains("pattern") ? entry["pattern"].dump() : "-") +
        " Inputs: " + (entry.contains("inputs") ? entry["inputs"].dump() : "-");
    const auto failure = well_formed(entry) ? run_case(entry) : "malformed case";
    const auto known = known_failures().find(description);
    if (!failure) {
      ++passed;
      EXPECT_EQ(known, known_failures().end()) << "listed as failing but passes: " << description;
    } else if (known == known_failures().end()) {
      ADD_FAILURE() << description << "\n  " << *failure;
    }
  }
  std::cout << "urlpatterntestdata: " << passed << "/" << total << " passed";
  if (skipped > 0) std::cout << ", " << skipped << " skipped: no ICU on this system";
  std::cout << "\n";
  EXPECT_EQ(passed + skipped + known_failures().size(), total);
}

}  // namespace
}  // namespace tavrin::urlpattern
