// The modules' URI schemes: which may be registered, and serving one
// request. Pure apart from the handlers they call.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/error.h"
#include "framework/core/module.h"
#include "framework/core/module_store.h"

namespace tavrin::app {

// Every scheme of every module, in store order, once each is known valid: a
// lower-case URL scheme ("a-z" then "a-z0-9+-."), not one the engine or the
// URL standard gives a meaning of its own (http, https, file, data, ...),
// and served by one module only. The error names the module and scheme.
std::expected<std::vector<std::string>, Error> module_uri_schemes(const ModuleStore& modules);

// The response of the module serving `scheme` for `url`, or the text the
// request fails with (no such scheme, a URL that does not parse, or the
// handler's own refusal). Event-loop thread.
std::expected<UriSchemeResponse, std::string> serve_uri_scheme(const ModuleStore& modules,
                                                               std::string_view scheme,
                                                               std::string_view url);

}  // namespace tavrin::app
