// The update manifest: the JSON object an update endpoint answers with.
//
//   {"version": "1.5.0",               (alias "name"; leading "v"s dropped)
//    "notes": "...",                    (optional)
//    "pub_date": "2026-03-01T09:00:00Z", (optional, RFC 3339)
//    "platforms": {"windows-x86_64-nsis": {"url": "...", "signature": "..."}, ...}}
//
// or, without `platforms`, one package for every platform: top-level `url`
// and `signature`. Other members are ignored.
#pragma once

#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "standards/semver/semver.h"
#include "updater/error.h"
#include "updater/release/rfc3339.h"
#include "standards/url/url.h"

namespace tavrin::updater {

struct PackageEntry {
  url::Url url;
  std::string signature;  // base64 of a minisign signature file
};

struct PublicationDate {
  std::string text;  // as the manifest gives it
  Timestamp timestamp;
};

struct Manifest {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<PublicationDate> pub_date;
  // Static form: platform key → package. Dynamic form: one package for all.
  std::variant<std::map<std::string, PackageEntry>, PackageEntry> packages;
  nlohmann::json raw;  // the whole manifest as received
};

// Reads a manifest body. Every failure is ErrorKind::kManifest and ends in
// " at line {} column {}": a syntax error where the parser stopped; a
// missing member at the end of the object that lacks it; a wrong or
// unusable value at the end of that value. Exact texts of the dynamic
// form's missing members:
//   "the `url` field was not set on the updater response"
//   "the `signature` field was not set on the updater response"
std::expected<Manifest, Error> read_manifest(std::string_view body);

}  // namespace tavrin::updater
