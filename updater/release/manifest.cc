#include "updater/release/manifest.h"

#include "updater/release/json_reader.h"
#include "updater/text.h"

namespace tavrin::updater {
namespace {

using json = nlohmann::json;

// Root (0), a platform entry's members (3) are the deepest we report on.
constexpr std::size_t kTrackedDepth = 3;

class ManifestReader {
 public:
  explicit ManifestReader(JsonDocument& doc) : doc_(doc) {}

  std::expected<Manifest, Error> read() {
    const json& root = doc_.value();
    if (!root.is_object()) return fail({}, wrong_type("the update manifest", "an object", root));
    Manifest out;

    auto version = version_member();
    if (!version) return std::unexpected(version.error());
    out.version = std::move(*version);

    auto notes = optional_string(root, {"notes"});
    if (!notes) return std::unexpected(notes.error());
    out.notes = std::move(*notes);

    auto date = pub_date();
    if (!date) return std::unexpected(date.error());
    out.pub_date = std::move(*date);

    if (const json* platforms = present(root, "platforms")) {
      auto map = platform_map(*platforms);
      if (!map) return std::unexpected(map.error());
      out.packages = std::move(*map);
    } else {
      auto entry = dynamic_entry();
      if (!entry) return std::unexpected(entry.error());
      out.packages = std::move(*entry);
    }
    out.raw = doc_.take_value();
    return out;
  }

 private:
  // The member, unless absent or null.
  static const json* present(const json& object, const std::string& key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }

  static std::string wrong_type(std::string_view what, std::string_view expected,
                                const json& found) {
    return cat("invalid type for ", what, ": expected ", expected, ", found ",
               json_type_name(found, "an array"));
  }

  std::unexpected<Error> fail(const JsonPath& path, std::string_view message) const {
    return std::unexpected(doc_.error_at(doc_.end_of(path), message));
  }

  std::expected<void, Error> no_duplicate(const JsonPath& path, std::string_view name) const {
    if (auto at = doc_.duplicate_key(path)) {
      return std::unexpected(doc_.error_at(*at, cat("duplicate field `", name, "`")));
    }
    return {};
  }

  // The string member `path.back()` of `object`, which sits at the rest of
  // `path` (null: absent).
  std::expected<std::optional<std::string>, Error> optional_string(const json& object,
                                                                   const JsonPath& path) const {
    if (auto ok = no_duplicate(path, path.back()); !ok) return std::unexpected(ok.error());
    const json* value = present(object, path.back());
    if (!value) return std::nullopt;
    if (!value->is_string()) {
      return fail(path, wrong_type(cat("`", path.back(), "`"), "a string", *value));
    }
    return value->get<std::string>();
  }

  std::expected<semver::Version, Error> version_member() const {
    auto version = optional_string(doc_.value(), {"version"});
    if (!version) return std::unexpected(version.error());
    auto name = optional_string(doc_.value(), {"name"});
    if (!name) return std::unexpected(name.error());
    JsonPath path{"version"};
    if (*version && *name) {
      // One member under two names: the later one is the duplicate.
      const JsonPath later =
          doc_.end_of({"version"}) > doc_.end_of({"name"}) ? JsonPath{"version"} : JsonPath{"name"};
      return fail(later, "duplicate field `version`");
    }
    if (*name) {
      version = std::move(name);
      path = {"name"};
    }
    if (!*version) return fail({}, "missing field `version`");
    std::string_view text = **version;
    while (text.starts_with('v')) text.remove_prefix(1);
    auto parsed = semver::Version::parse(text);
    if (!parsed) {
      return fail(path, cat("invalid value for `version`: `", **version,
                            "` is not a semantic version: ", parsed.error().message));
    }
    return std::move(*parsed);
  }

  std::expected<std::optional<PublicationDate>, Error> pub_date() const {
    auto text = optional_string(doc_.value(), {"pub_date"});
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::nullopt;
    auto parsed = parse_rfc3339(**text);
    if (!parsed) {
      return fail({"pub_date"}, cat("invalid value for `pub_date`: ", parsed.error().message));
    }
    return PublicationDate{std::move(**text), *parsed};
  }

  // `url` and `signature` of the object at `path`; `missing` words the
  // error for an absent member.
  template <class Missing>
  std::expected<PackageEntry, Error> entry_at(const json& object, const JsonPath& path,
                                              Missing missing) const {
    auto member_path = [&](std::string name) {
      JsonPath p = path;
      p.push_back(std::move(name));
      return p;
    };
    auto url_text = optional_string(object, member_path("url"));
    if (!url_text) return std::unexpected(url_text.error());
    if (!*url_text) return fail(path, missing("url"));
    auto signature = optional_string(object, member_path("signature"));
    if (!signature) return std::unexpected(signature.error());
    if (!*signature) return fail(path, missing("signature"));
    auto parsed = url::parse(**url_text);
    if (!parsed) {
      return fail(member_path("url"), cat("invalid value for `url`: `", **url_text,
                                          "` is not a URL: ", parsed.error().reason));
    }
    return PackageEntry{std::move(*parsed), std::move(**signature)};
  }

  std::expected<std::map<std::string, PackageEntry>, Error> platform_map(
      const json& platforms) const {
    if (auto ok = no_duplicate({"platforms"}, "platforms"); !ok) {
      return std::unexpected(ok.error());
    }
    if (!platforms.is_object()) {
      return fail({"platforms"}, wrong_type("`platforms`", "an object", platforms));
    }
    std::map<std::string, PackageEntry> out;
    for (const auto& [key, value] : platforms.items()) {
      const JsonPath path{"platforms", key};
      if (auto ok = no_duplicate(path, key); !ok) return std::unexpected(ok.error());
      if (!value.is_object()) {
        return fail(path, wrong_type(cat("platform `", key, "`"), "an object", value));
      }
      auto entry = entry_at(
          value, path, [](std::string_view field) { return cat("missing field `", field, "`"); });
      if (!entry) return std::unexpected(entry.error());
      out.emplace(key, std::move(*entry));
    }
    return out;
  }

  std::expected<PackageEntry, Error> dynamic_entry() const {
    return entry_at(doc_.value(), {}, [](std::string_view field) {
      return cat("the `", field, "` field was not set on the updater response");
    });
  }

  JsonDocument& doc_;
};

}  // namespace

std::expected<Manifest, Error> read_manifest(std::string_view body) {
  auto doc = read_json(body, kTrackedDepth);
  if (!doc) return std::unexpected(doc.error());
  return ManifestReader(*doc).read();
}

}  // namespace tavrin::updater
