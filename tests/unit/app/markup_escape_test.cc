#include <gtest/gtest.h>

#include "framework/core/markup_escape.h"

namespace tavrin::app {
namespace {

TEST(MarkupEscape, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases{
      {"", ""},
      {"plain text", "plain text"},
      {"<b>\"Q\" & 'A'</b>", "&lt;b&gt;&quot;Q&quot; &amp; &apos;A&apos;&lt;/b&gt;"},
      // Already escaped text is escaped again: the input is text, not markup.
      {"&amp;", "&amp;amp;"},
      // Tab, line feed and carriage return stay; the other C0 controls go.
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {std::string("x\0y", 3) + "\x01\x08\x0b\x0c\x1b\x1fz", "xyz"},
      // DEL and every byte of a UTF-8 sequence pass through.
      {"\x7f", "\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_markup(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavrin::app
