#include "framework/core/json_read.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

namespace tavrin::app {
namespace {

// Shortest text that reads back as `value`, in plain decimal notation and
// always with a decimal point ("5.0", "0.1", "1e21" written out in full).
std::string float_text(double value) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "?";
  std::string text(buffer, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

void append_hex(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value);
  while (n) out += buffer[--n];
}

// Quoted the way a debugging printout quotes text: quotes, backslashes and
// control characters escaped, everything else as it is.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          append_hex(out, c);
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

template <class Int>
std::expected<Int, std::string> read_integer(const nlohmann::json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      return std::unexpected(invalid_value(v, expected));
    }
    return static_cast<Int>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (std::cmp_less(i, std::numeric_limits<Int>::min()) ||
        std::cmp_greater(i, std::numeric_limits<Int>::max())) {
      return std::unexpected(invalid_value(v, expected));
    }
    return static_cast<Int>(i);
  }
  return std::unexpected(invalid_type(v, expected));
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Type::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::discarded: return "nothing";
  }
  return "value";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string unknown_variant(std::string_view got, std::span<const std::string_view> names) {
  std::string text = "unknown variant `" + std::string(got) + "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(names[i]) + "`";
  }
  return text;
}

std::expected<std::string, std::string> JsonRead<std::string>::read(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::expected<bool, std::string> JsonRead<bool>::read(const nlohmann::json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::expected<std::int32_t, std::string> JsonRead<std::int32_t>::read(const nlohmann::json& v) {
  return read_integer<std::int32_t>(v, "i32");
}

std::expected<std::uint32_t, std::string> JsonRead<std::uint32_t>::read(const nlohmann::json& v) {
  return read_integer<std::uint32_t>(v, "u32");
}

std::expected<std::int64_t, std::string> JsonRead<std::int64_t>::read(const nlohmann::json& v) {
  return read_integer<std::int64_t>(v, "i64");
}

std::expected<std::uint64_t, std::string> JsonRead<std::uint64_t>::read(const nlohmann::json& v) {
  return read_integer<std::uint64_t>(v, "u64");
}

std::expected<double, std::string> JsonRead<double>::read(const nlohmann::json& v) {
  // Integers are numbers too.
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

std::expected<JsonObject, std::string> JsonRead<JsonObject>::read(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  return JsonObject{v};
}

const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace tavrin::app
