// The URL one update endpoint is asked at.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "standards/semver/semver.h"
#include "updater/release/build_platform.h"
#include "updater/error.h"
#include "standards/url/url.h"

namespace tavrin::updater {

// Percent-encodes C0 controls, "+", DEL and every non-ASCII byte as "%XX"
// (upper-case hex): "1.4.0+build" → "1.4.0%2Bbuild".
std::string encode_version(std::string_view version);

// The endpoint's serialised text with the placeholders replaced, in this
// order: "%7B%7Bcurrent_version%7D%7D", "%7B%7Btarget%7D%7D",
// "%7B%7Barch%7D%7D", "%7B%7Bbundle_type%7D%7D" (serialising encodes
// braces in the path), then the same four as "{{...}}"; then parsed again.
// The bundle type of an unrecognised installer family is "unknown".
// `target` is the configured target when there is one, else the platform's.
std::expected<url::Url, Error> request_url(const url::Url& endpoint,
                                           const semver::Version& current_version,
                                           std::string_view target, const BuildPlatform& platform);

}  // namespace tavrin::updater
