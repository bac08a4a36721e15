// The shell's own local origin: where it would serve local assets. It
// serves none, but app paths resolve against it when no frontend base URL
// is configured, and pages on it count as local.
//
// It is one exact origin (scheme, host and the default port). Any program
// on the machine could listen on a loopback port, and "*.localhost" names
// resolve to loopback, so nothing may come from there in the shell's name:
// both backends refuse every navigation to this origin themselves
// (is_local_origin_navigation), so no listener ever answers for it, and
// pages on any other port or host of it are remote.
#pragma once

#include <string_view>

namespace tavrin::app {

inline constexpr std::string_view kLocalOrigin = "http://tavrin.localhost/";

// Whether `uri` is on the local origin exactly: a navigation there is
// refused by the backend. Pure; any thread.
bool is_local_origin_navigation(std::string_view uri);

}  // namespace tavrin::app
