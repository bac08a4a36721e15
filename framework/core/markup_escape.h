// Text made safe for the content and the quoted attribute values of both
// XML 1.0 and HTML documents. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::app {

// The five markup characters become entities (the apostrophe as "&apos;",
// which XML and HTML both define), and control characters other than tab,
// line feed and carriage return are dropped: XML 1.0 cannot carry them at
// all, and in HTML they are parse errors that show nothing readable. Other
// bytes, UTF-8 sequences included, pass unchanged.
std::string escape_markup(std::string_view text);

}  // namespace tavrin::app
