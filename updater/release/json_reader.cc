#include "updater/release/json_reader.h"

#include <algorithm>
#include <iterator>

#include "updater/text.h"

namespace tavrin::updater {

namespace {

using json = nlohmann::json;

// Deeper nesting is refused: copying, comparing or printing a value
// recurses once per level, so depth must stay bounded.
constexpr std::size_t kMaxDepth = 128;

// Walks the text for the parser and counts how far it has read; the count
// tells the builder where the value of each event ends.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char* begin, std::size_t* read)
      : at_(at), begin_(begin), read_(read) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *read_ = static_cast<std::size_t>(at_ - begin_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char* begin_ = nullptr;
  std::size_t* read_ = nullptr;
};

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax
// error ..." → "syntax error ..."; the position is added in our own form.
std::string parser_message(const std::string& what) {
  const std::size_t column = what.find(", column ");
  if (column != std::string::npos) {
    const std::size_t colon = what.find(": ", column);
    if (colon != std::string::npos) return what.substr(colon + 2);
  }
  const std::size_t bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

}  // namespace

// Builds the value from the parser's events and records positions.
class JsonBuilder : public nlohmann::json_sax<json> {
 public:
  JsonBuilder(JsonDocument& doc, std::string_view text, const std::size_t& read,
              std::size_t tracked_depth)
      : doc_(doc), text_(text), read_(read), tracked_depth_(tracked_depth) {}

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return number(value); }
  bool number_unsigned(number_unsigned_t value) override { return number(value); }
  bool number_float(number_float_t value, const string_t&) override { return number(value); }
  bool string(string_t& value) override { return scalar(std::move(value)); }
  bool binary(binary_t& value) override { return scalar(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    if (tracked(frames_.size()) && frame.container->contains(name)) {
      JsonPath path = path_;
      path.push_back(name);
      doc_.duplicates_.try_emplace(std::move(path), read_);
    }
    frame.key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    error_message_ = parser_message(error.what());
    return false;
  }

  std::string error_message_;

 private:
  struct Frame {
    json* container;
    std::string key;             // objects: the pending key
    std::size_t next_index = 0;  // arrays
  };

  bool tracked(std::size_t depth) const { return depth <= tracked_depth_; }

  // Where a new value goes; its path segment is pushed onto path_.
  json* place(json value) {
    if (frames_.empty()) {
      doc_.value_ = std::move(value);
      return &doc_.value_;
    }
    Frame& frame = frames_.back();
    if (frame.container->is_object()) {
      if (tracked(frames_.size())) path_.push_back(frame.key);
      json& slot = (*frame.container)[frame.key];
      slot = std::move(value);
      return &slot;
    }
    if (tracked(frames_.size())) path_.push_back(std::to_string(frame.next_index));
    ++frame.next_index;
    frame.container->push_back(std::move(value));
    return &frame.container->back();
  }

  void record_end(std::size_t depth, std::size_t end) {
    if (!tracked(depth)) return;
    doc_.ends_[path_] = end;
    if (!path_.empty()) path_.pop_back();
  }

  bool scalar(json value) {
    place(std::move(value));
    record_end(frames_.size(), read_);
    return true;
  }

  // The lexer knows a number has ended only once it has read the character
  // after it (unless the text ends there).
  bool number(json value) {
    place(std::move(value));
    const bool read_past = read_ > 0 && (text_[read_ - 1] < '0' || text_[read_ - 1] > '9');
    record_end(frames_.size(), read_past ? read_ - 1 : read_);
    return true;
  }

  bool open(json value) {
    if (frames_.size() >= kMaxDepth) {
      error_message_ = "recursion limit exceeded";
      return false;
    }
    json* container = place(std::move(value));
    frames_.push_back(Frame{container, {}, 0});
    return true;
  }

  bool close() {
    frames_.pop_back();
    record_end(frames_.size(), read_);
    return true;
  }

  JsonDocument& doc_;
  std::string_view text_;
  const std::size_t& read_;
  std::size_t tracked_depth_;
  std::vector<Frame> frames_;
  JsonPath path_;
};

TextPosition text_position(const std::vector<std::size_t>& line_feeds, std::size_t offset) {
  // Line feeds among the first `offset` characters.
  const auto before = std::lower_bound(line_feeds.begin(), line_feeds.end(), offset);
  const std::size_t line = static_cast<std::size_t>(before - line_feeds.begin()) + 1;
  const std::size_t line_start = before == line_feeds.begin() ? 0 : *std::prev(before) + 1;
  return {line, offset - line_start};
}

std::size_t JsonDocument::end_of(const JsonPath& path) const {
  auto it = ends_.find(path);
  if (it != ends_.end()) return it->second;
  auto root = ends_.find(JsonPath{});
  return root == ends_.end() ? 0 : root->second;
}

std::optional<std::size_t> JsonDocument::duplicate_key(const JsonPath& path) const {
  auto it = duplicates_.find(path);
  if (it == duplicates_.end()) return std::nullopt;
  return it->second;
}

Error JsonDocument::error_at(std::size_t offset, std::string_view message) const {
  const TextPosition at = text_position(line_feeds_, offset);
  return Error{ErrorKind::kManifest, cat(message, " at line ", at.line, " column ", at.column)};
}

std::expected<JsonDocument, Error> read_json(std::string_view text, std::size_t tracked_depth) {
  JsonDocument doc;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') doc.line_feeds_.push_back(i);
  }
  std::size_t read = 0;
  JsonBuilder builder(doc, text, read, tracked_depth);
  const char* begin = text.data();
  const bool ok = json::sax_parse(CountingIterator(begin, begin, &read),
                                  CountingIterator(begin + text.size(), begin, &read), &builder);
  if (!ok) {
    // At the last character the parser read: the end of the token it
    // could not use.
    return std::unexpected(doc.error_at(
        read, builder.error_message_.empty() ? "invalid JSON" : builder.error_message_));
  }
  return doc;
}

std::string_view json_type_name(const nlohmann::json& value, std::string_view array_word) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return array_word;
    case json::value_t::object:
      return "an object";
    default:
      return "binary data";
  }
}

}  // namespace tavrin::updater
