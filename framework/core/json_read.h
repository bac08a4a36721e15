// Reading command arguments out of JSON values with typed results, and
// describing a mismatch in the words pages see, e.g.
// "invalid type: integer `5`, expected a string".
//
// JsonRead<T>::read(value) gives a T or the reason it does not fit. Modules
// add specialisations for their own records, built from these pieces.
// Everything here is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrin::app {

// How a value shows up in a mismatch: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: <value>, expected <expected>".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
// "invalid value: <value>, expected <expected>" (right type, out of range).
std::string invalid_value(const nlohmann::json& value, std::string_view expected);
// "missing field `<name>`", for records.
std::string missing_field(std::string_view name);
// "unknown variant `<got>`, expected one of `a`, `b`", for named choices.
std::string unknown_variant(std::string_view got, std::span<const std::string_view> names);

template <class T>
struct JsonRead;  // static std::expected<T, std::string> read(const nlohmann::json&);

template <>
struct JsonRead<std::string> {
  static std::expected<std::string, std::string> read(const nlohmann::json& v);
};
template <>
struct JsonRead<bool> {
  static std::expected<bool, std::string> read(const nlohmann::json& v);
};
template <>
struct JsonRead<std::int32_t> {
  static std::expected<std::int32_t, std::string> read(const nlohmann::json& v);
};
template <>
struct JsonRead<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> read(const nlohmann::json& v);
};
template <>
struct JsonRead<std::int64_t> {
  static std::expected<std::int64_t, std::string> read(const nlohmann::json& v);
};
template <>
struct JsonRead<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> read(const nlohmann::json& v);
};
template <>
struct JsonRead<double> {
  static std::expected<double, std::string> read(const nlohmann::json& v);
};

// Any JSON value at all, null included.
template <>
struct JsonRead<nlohmann::json> {
  static std::expected<nlohmann::json, std::string> read(const nlohmann::json& v) { return v; }
};

// A JSON object whose members are read later (or never).
struct JsonObject {
  nlohmann::json value;
};
template <>
struct JsonRead<JsonObject> {
  static std::expected<JsonObject, std::string> read(const nlohmann::json& v);
};

// null reads as "absent"; anything else must fit T.
template <class T>
struct JsonRead<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const nlohmann::json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = JsonRead<T>::read(v);
    if (!inner) return std::unexpected(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct JsonRead<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const nlohmann::json& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto item = JsonRead<T>::read(element);
      if (!item) return std::unexpected(std::move(item).error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// For record readers: the member `key` of `object`, if present. Records
// ignore members they do not know.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key);

}  // namespace tavrin::app
