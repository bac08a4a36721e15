#include <gtest/gtest.h>

#include "url/url.h"

namespace tavrin::url {
namespace {

TEST(UrlTest, Placeholder) { EXPECT_TRUE(parse("https://example.com/").has_value()); }

}  // namespace
}  // namespace tavrin::url
