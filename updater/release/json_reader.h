// JSON text to a nlohmann::json value, remembering where values end so that
// errors about the shape of a document can say where they are, as syntax
// errors do: "<message> at line {} column {}". This is the updater's one
// adapter for JSON errors. Parsing never throws.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/error.h"

namespace tavrin::updater {

// Object keys from the root down to a value; array elements by index.
using JsonPath = std::vector<std::string>;

class JsonDocument {
 public:
  const nlohmann::json& value() const { return value_; }
  nlohmann::json take_value() { return std::move(value_); }

  // Offset just past the value at `path` (values up to the reader's
  // tracked depth), or past the whole document for the empty path.
  std::size_t end_of(const JsonPath& path) const;
  // Offset just past the second occurrence of a key given twice in one
  // object (tracked depth only).
  std::optional<std::size_t> duplicate_key(const JsonPath& path) const;

  // A shape error: kind ErrorKind::kManifest, `message` followed by
  // " at line {} column {}" for the position after `offset` characters.
  Error error_at(std::size_t offset, std::string_view message) const;

 private:
  friend class JsonBuilder;
  friend std::expected<JsonDocument, Error> read_json(std::string_view, std::size_t);
  nlohmann::json value_;
  std::map<JsonPath, std::size_t> ends_;
  std::map<JsonPath, std::size_t> duplicates_;
  std::vector<std::size_t> line_feeds_;  // offsets of every "\n"
};

// Parses `text` (strict JSON, UTF-8, nested at most 128 levels deep).
// Positions are remembered for values at most `tracked_depth` levels below
// the root. A syntax error becomes kind ErrorKind::kManifest with the
// parser's message and its position.
std::expected<JsonDocument, Error> read_json(std::string_view text, std::size_t tracked_depth);

// Line (from 1) and column (characters read on that line, so 0 right
// after a line feed) after reading `offset` characters of `text`.
struct TextPosition {
  std::size_t line;
  std::size_t column;
};
TextPosition text_position(const std::vector<std::size_t>& line_feeds, std::size_t offset);

// How an error message names the type of `value`: "null", "a boolean",
// "a number", "a string", `array_word` (each document's own word for a
// list), "an object" or "binary data".
std::string_view json_type_name(const nlohmann::json& value, std::string_view array_word);

}  // namespace tavrin::updater
