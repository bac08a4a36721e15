#include "page_services/dialog/dialog_args.h"

#include <array>
#include <string_view>
#include <utility>

namespace tavrin::app {
namespace {

namespace d = page_services::dialog;

// Exactly `N` labels, as a sequence of strings (a single label for N = 1).
template <std::size_t N>
std::expected<std::array<std::string, N>, std::string> read_labels(const nlohmann::json& v) {
  std::array<std::string, N> labels;
  if constexpr (N == 1) {
    auto one = JsonRead<std::string>::read(v);
    if (!one) return std::unexpected(one.error());
    labels[0] = std::move(*one);
    return labels;
  } else {
    const std::string expected = "a tuple of size " + std::to_string(N);
    if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
    if (v.size() != N) {
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                             expected);
    }
    for (std::size_t i = 0; i < N; ++i) {
      auto label = JsonRead<std::string>::read(v[i]);
      if (!label) return std::unexpected(label.error());
      labels[i] = std::move(*label);
    }
    return labels;
  }
}

// An optional member of a record: absent and null read as "not given".
template <class T>
std::expected<std::optional<T>, std::string> member(const nlohmann::json& object,
                                                    std::string_view key) {
  const nlohmann::json* value = find_member(object, key);
  if (!value) return std::optional<T>{};
  return JsonRead<std::optional<T>>::read(*value);
}

constexpr std::array<std::string_view, 7> kButtonSetNames{
    "Ok", "OkCancel", "YesNo", "YesNoCancel", "OkCustom", "OkCancelCustom", "YesNoCancelCustom"};

}  // namespace

std::expected<d::DialogKind, std::string> JsonRead<d::DialogKind>::read(const nlohmann::json& v) {
  static constexpr std::array<std::string_view, 3> kNames{"info", "warning", "error"};
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a dialog kind"));
  const auto& name = v.get_ref<const std::string&>();
  if (name == "info") return d::DialogKind::kInfo;
  if (name == "warning") return d::DialogKind::kWarning;
  if (name == "error") return d::DialogKind::kError;
  return std::unexpected(unknown_variant(name, kNames));
}

std::expected<d::ButtonSet, std::string> JsonRead<d::ButtonSet>::read(const nlohmann::json& v) {
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    if (name == "Ok") return d::buttons::Ok{};
    if (name == "OkCancel") return d::buttons::OkCancel{};
    if (name == "YesNo") return d::buttons::YesNo{};
    if (name == "YesNoCancel") return d::buttons::YesNoCancel{};
    if (name == "OkCustom" || name == "OkCancelCustom" || name == "YesNoCancelCustom") {
      return std::unexpected("button set `" + name + "` needs its labels: {\"" + name +
                             "\": ...}");
    }
    return std::unexpected(unknown_variant(name, kButtonSetNames));
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a button set"));
  if (v.size() != 1) return std::unexpected(invalid_value(v, "a map with a single key"));
  const auto member = v.begin();
  const std::string& name = member.key();
  const nlohmann::json& labels = member.value();
  if (name == "OkCustom") {
    auto l = read_labels<1>(labels);
    if (!l) return std::unexpected(l.error());
    return d::buttons::OkCustom{std::move((*l)[0])};
  }
  if (name == "OkCancelCustom") {
    auto l = read_labels<2>(labels);
    if (!l) return std::unexpected(l.error());
    return d::buttons::OkCancelCustom{std::move((*l)[0]), std::move((*l)[1])};
  }
  if (name == "YesNoCancelCustom") {
    auto l = read_labels<3>(labels);
    if (!l) return std::unexpected(l.error());
    return d::buttons::YesNoCancelCustom{std::move((*l)[0]), std::move((*l)[1]),
                                         std::move((*l)[2])};
  }
  if (name == "Ok" || name == "OkCancel" || name == "YesNo" || name == "YesNoCancel") {
    return std::unexpected("button set `" + name + "` takes no labels: \"" + name + "\"");
  }
  return std::unexpected(unknown_variant(name, kButtonSetNames));
}

std::expected<d::FileFilter, std::string> JsonRead<d::FileFilter>::read(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a file filter"));
  const nlohmann::json* name = find_member(v, "name");
  if (!name) return std::unexpected(missing_field("name"));
  const nlohmann::json* extensions = find_member(v, "extensions");
  if (!extensions) return std::unexpected(missing_field("extensions"));
  auto n = JsonRead<std::string>::read(*name);
  if (!n) return std::unexpected(n.error());
  auto e = JsonRead<std::vector<std::string>>::read(*extensions);
  if (!e) return std::unexpected(e.error());
  return d::FileFilter{std::move(*n), std::move(*e)};
}

namespace {

// The members open and save share.
template <class Options>
std::expected<void, std::string> read_common(const nlohmann::json& v, Options& o) {
  auto title = member<std::string>(v, "title");
  if (!title) return std::unexpected(title.error());
  auto path = member<std::string>(v, "defaultPath");
  if (!path) return std::unexpected(path.error());
  auto filters = member<std::vector<d::FileFilter>>(v, "filters");
  if (!filters) return std::unexpected(filters.error());
  o.title = std::move(*title);
  o.default_path = std::move(*path);
  o.filters = std::move(*filters).value_or(std::vector<d::FileFilter>{});
  return {};
}

}  // namespace

std::expected<d::OpenFileOptions, std::string> JsonRead<d::OpenFileOptions>::read(
    const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "open-file options"));
  d::OpenFileOptions o;
  if (auto ok = read_common(v, o); !ok) return std::unexpected(ok.error());
  auto multiple = member<bool>(v, "multiple");
  if (!multiple) return std::unexpected(multiple.error());
  auto directory = member<bool>(v, "directory");
  if (!directory) return std::unexpected(directory.error());
  o.multiple = multiple->value_or(false);
  o.directory = directory->value_or(false);
  return o;
}

std::expected<d::SaveFileOptions, std::string> JsonRead<d::SaveFileOptions>::read(
    const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "save-file options"));
  d::SaveFileOptions o;
  if (auto ok = read_common(v, o); !ok) return std::unexpected(ok.error());
  return o;
}

}  // namespace tavrin::app
