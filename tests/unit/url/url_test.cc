// Behaviour the shared case tables do not show well: origins, the state
// overrides that URL patterns build on, host kinds, and input that is not
// clean UTF-8 text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/unit/url/icu_gate.h"
#include "standards/url/percent_encoding.h"
#include "standards/url/url.h"

namespace tavrin::url {
namespace {

Url parsed(std::string_view text) {
  auto url = parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url ? *url : Url{};
}

TEST(UrlOriginTest, SerialisesTupleOriginsAndNullForOpaqueOnes) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://example.com:443/x", "https://example.com"},
      {"https://Example.COM:8443/a?b#c", "https://example.com:8443"},
      {"https://user:secret@example.com/", "https://example.com"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://0x7f.1/", "http://127.0.0.1"},
      {"ws://h/", "ws://h"},
      {"wss://h:443/", "wss://h"},
      {"ftp://h:21/", "ftp://h"},
      {"file:///etc/passwd", "null"},
      {"file://host/share", "null"},
      {"data:text/plain,x", "null"},
      {"javascript:alert(1)", "null"},
      {"about:blank", "null"},
      {"sc://host:1/", "null"},
      // A blob URL takes the origin of its http(s) URL, and only of such.
      {"blob:https://example.com:443/0b5d", "https://example.com"},
      {"blob:http://example.org:88/", "http://example.org:88"},
      {"blob:file:///x", "null"},
      {"blob:ws://h/", "null"},
      {"blob:blob:https://example.com/", "null"},
      {"blob:not a url", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.url).origin(), c.origin) << c.url;
}

TEST(UrlOriginTest, LookalikesOfTheServiceHostHaveOtherOrigins) {
  const std::string service = "https://workspace.tavrin.test";
  const char* lookalikes[] = {
      "https://workspace.tavrin.test.evil.example/",
      "https://workspace.tavrin.test@evil.example/",
      "https://evil.example\\@workspace.tavrin.test/",  // "\" ends a special host
      "https://evil.example#@workspace.tavrin.test/",
      "https://workspace.tavrin.test:444/",
      "http://workspace.tavrin.test/",
      "wss://workspace.tavrin.test/",
      "blob:null/workspace.tavrin.test",
  };
  for (const char* text : lookalikes) EXPECT_NE(parsed(text).origin(), service) << text;
  EXPECT_EQ(parsed("HTTPS://WorkSpace.Tavrin.TEST:443/app").origin(), service);
  EXPECT_EQ(parsed(" \thttps://workspace.tavrin.\ntest/app ").origin(), service);
}

TEST(UrlOverrideTest, HostnameOnSpecialUrl) {
  Url url = parsed("https://user@example.com:8443/p?q#f");
  ASSERT_TRUE(parse_with_override("EXAMPLE.org", url, StateOverride::kHostname));
  EXPECT_EQ(url.href(), "https://user@example.org:8443/p?q#f");

  // A hostname may not carry a port, and a special URL needs a host.
  EXPECT_FALSE(parse_with_override("a.test:80", url, StateOverride::kHostname));
  EXPECT_FALSE(parse_with_override("", url, StateOverride::kHostname));
  EXPECT_FALSE(parse_with_override("a b", url, StateOverride::kHostname));
  EXPECT_EQ(url.hostname(), "example.org");

  // Everything after the host is ignored; the host state takes a port.
  ASSERT_TRUE(parse_with_override("b.test/x?y", url, StateOverride::kHostname));
  EXPECT_EQ(url.href(), "https://user@b.test:8443/p?q#f");
  ASSERT_TRUE(parse_with_override("c.test:9000", url, StateOverride::kHost));
  EXPECT_EQ(url.host_and_port(), "c.test:9000");
  // The host is set before the empty port fails the call.
  EXPECT_FALSE(parse_with_override("d.test:", url, StateOverride::kHost));
  EXPECT_EQ(url.host_and_port(), "d.test:9000");
}

TEST(UrlOverrideTest, HostnameOnUrlWithoutSchemeIsOpaque) {
  Url dummy;  // what URL patterns start from
  ASSERT_TRUE(parse_with_override("Example.COM", dummy, StateOverride::kHostname));
  ASSERT_TRUE(dummy.host.has_value());
  EXPECT_EQ(dummy.host->kind, HostKind::kOpaque);
  EXPECT_EQ(dummy.hostname(), "Example.COM");

  Url special_dummy;
  special_dummy.scheme = "https";
  ASSERT_TRUE(parse_with_override("Example.COM", special_dummy, StateOverride::kHostname));
  EXPECT_EQ(special_dummy.hostname(), "example.com");
}

TEST(UrlOverrideTest, PortTakesLeadingDigitsOnly) {
  Url url = parsed("https://example.com:8080/");
  EXPECT_FALSE(parse_with_override("abc", url, StateOverride::kPort));
  EXPECT_FALSE(parse_with_override("", url, StateOverride::kPort));
  EXPECT_FALSE(parse_with_override("65536", url, StateOverride::kPort));
  EXPECT_EQ(url.port, 8080);

  ASSERT_TRUE(parse_with_override("8081x", url, StateOverride::kPort));
  EXPECT_EQ(url.port, 8081);
  ASSERT_TRUE(parse_with_override("0443", url, StateOverride::kPort));
  EXPECT_EQ(url.port, std::nullopt);  // the scheme's default port
  ASSERT_TRUE(parse_with_override("\t8\n0", url, StateOverride::kPort));
  EXPECT_EQ(url.port, 80);
}

TEST(UrlOverrideTest, PathStartNormalisesAndEncodes) {
  Url special;
  special.scheme = "https";
  ASSERT_TRUE(parse_with_override("a/./b/../c d/%2e%2E/e?f#g", special, StateOverride::kPathStart));
  EXPECT_EQ(special.pathname(), "/a/e%3Ff%23g");  // "?" and "#" are path data here
  EXPECT_EQ(special.query, std::nullopt);

  Url backslashes;
  backslashes.scheme = "http";
  ASSERT_TRUE(parse_with_override("\\x\\y", backslashes, StateOverride::kPathStart));
  EXPECT_EQ(backslashes.pathname(), "/x/y");

  Url non_special;
  non_special.scheme = "sc";
  ASSERT_TRUE(parse_with_override("x\\y/{z}", non_special, StateOverride::kPathStart));
  EXPECT_EQ(non_special.pathname(), "/x\\y/%7Bz%7D");

  Url empty;
  ASSERT_TRUE(parse_with_override("", empty, StateOverride::kPathStart));
  EXPECT_EQ(std::get<std::vector<std::string>>(empty.path), std::vector<std::string>{""});

  Url opaque = parsed("mailto:a@b");
  EXPECT_FALSE(parse_with_override("x", opaque, StateOverride::kPathStart));
  EXPECT_EQ(opaque.pathname(), "a@b");
}

TEST(UrlOverrideTest, OpaquePathEncodesOnlyControls) {
  Url url;
  url.scheme = "data";
  ASSERT_TRUE(parse_with_override("text/plain,a b\x01\xC3\xA9", url, StateOverride::kOpaquePath));
  EXPECT_TRUE(url.has_opaque_path());
  EXPECT_EQ(url.pathname(), "text/plain,a b%01%C3%A9");
  EXPECT_EQ(url.href(), "data:text/plain,a b%01%C3%A9");

  // The space before a query is encoded, so the path does not end in one.
  Url with_query;
  ASSERT_TRUE(parse_with_override("x ?q", with_query, StateOverride::kOpaquePath));
  EXPECT_EQ(with_query.pathname(), "x%20");
  EXPECT_EQ(with_query.query, "q");
}

TEST(UrlOverrideTest, QueryAndFragment) {
  Url url = parsed("https://example.com/");
  ASSERT_TRUE(parse_with_override("a='1'&b=<2>#x", url, StateOverride::kQuery));
  EXPECT_EQ(url.search(), "?a=%271%27&b=%3C2%3E%23x");

  Url non_special = parsed("sc://h/");
  ASSERT_TRUE(parse_with_override("a='1'", non_special, StateOverride::kQuery));
  EXPECT_EQ(non_special.search(), "?a='1'");

  ASSERT_TRUE(parse_with_override("a b`#", url, StateOverride::kFragment));
  EXPECT_EQ(url.hash(), "#a%20b%60#");
}

TEST(UrlOverrideTest, SchemeChangesKeepToTheirKind) {
  Url url = parsed("https://example.com:80/");
  ASSERT_TRUE(parse_with_override("http:", url, StateOverride::kSchemeStart));
  EXPECT_EQ(url.href(), "http://example.com/");  // 80 is now the default

  // Special to non-special, and the reverse, are ignored without failing.
  ASSERT_TRUE(parse_with_override("foo:", url, StateOverride::kSchemeStart));
  EXPECT_EQ(url.scheme, "http");
  Url other = parsed("foo://h/");
  ASSERT_TRUE(parse_with_override("https:", other, StateOverride::kSchemeStart));
  EXPECT_EQ(other.scheme, "foo");

  // A URL with credentials or a port cannot become a file URL.
  Url with_port = parsed("http://h:81/");
  ASSERT_TRUE(parse_with_override("file:", with_port, StateOverride::kSchemeStart));
  EXPECT_EQ(with_port.scheme, "http");

  EXPECT_FALSE(parse_with_override("1http:", url, StateOverride::kSchemeStart));
  EXPECT_FALSE(parse_with_override("ht tp:", url, StateOverride::kSchemeStart));
}

TEST(UrlOverrideTest, UsernameAndPasswordAreEncoded) {
  Url url = parsed("https://example.com/");
  set_username(url, "us@r:name");
  set_password(url, "p/w é");
  EXPECT_EQ(url.href(), "https://us%40r%3Aname:p%2Fw%20%C3%A9@example.com/");
  auto reparsed = parse(url.href());
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(*reparsed, url);
}

TEST(UrlHostTest, KindsAndSerialisations) {
  const struct {
    const char* input;
    bool opaque;
    HostKind kind;
    const char* serialized;
  } cases[] = {
      {"EXAMPLE.com", false, HostKind::kDomain, "example.com"},
      {"b\xC3\xBC" "cher.de", false, HostKind::kDomain, "xn--bcher-kva.de"},
      {"%65xample.com", false, HostKind::kDomain, "example.com"},
      {"0x7F.0.0.1", false, HostKind::kIpv4, "127.0.0.1"},
      {"017700000001", false, HostKind::kIpv4, "127.0.0.1"},
      {"192.168.257", false, HostKind::kIpv4, "192.168.1.1"},
      {"4294967295", false, HostKind::kIpv4, "255.255.255.255"},
      {"[0:0:0:0:0:ffff:192.0.2.1]", false, HostKind::kIpv6, "[::ffff:c000:201]"},
      {"[1:0:0:2:0:0:0:3]", false, HostKind::kIpv6, "[1:0:0:2::3]"},
      {"[::1]", true, HostKind::kIpv6, "[::1]"},
      {"Ex%41mple", true, HostKind::kOpaque, "Ex%41mple"},
      {"\xC3\xA9", true, HostKind::kOpaque, "%C3%A9"},
      {"", true, HostKind::kEmpty, ""},
  };
  int skipped = 0;
  for (const auto& c : cases) {
    auto host = parse_host(c.input, c.opaque);
    if (!host && testing::skipped_without_icu(host.error())) {
      ++skipped;
      continue;
    }
    ASSERT_TRUE(host.has_value()) << c.input;
    EXPECT_EQ(host->kind, c.kind) << c.input;
    EXPECT_EQ(host->serialized, c.serialized) << c.input;
  }

  const struct {
    const char* input;
    bool opaque;
  } failures[] = {
      {"", false},           {"4294967296", false}, {"1.2.3.4.5", false},
      {"0x100.1.1.1", false}, {"1.2.3.09", false},  {"a%25b", false},
      {"a%00b", false},      {"[::1", false},       {"[1::2::3]", false},
      {"[::1.2.3]", false},  {"a b", true},         {"a:b", true},
      {"\xE2\x80\x8D.example", false},  // a lone zero-width joiner
  };
  for (const auto& f : failures) {
    auto host = parse_host(f.input, f.opaque);
    if (!host && testing::skipped_without_icu(host.error())) {
      ++skipped;
      continue;
    }
    EXPECT_FALSE(host.has_value()) << f.input << " gave " << (host ? host->serialized : "");
    if (!host) {
      EXPECT_FALSE(host.error().reason.empty());
    }
  }
  if (skipped > 0) std::printf("%d cases skipped: %s\n", skipped, testing::kNoIcuReason);
}

TEST(UrlInputTest, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string input = "https://example.com/\xFF\xC3?\xED\xA0\x80#\xF0\x9F";
  Url url = parsed(input);
  EXPECT_EQ(url.pathname(), "/%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url.search(), "?%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url.hash(), "#%EF%BF%BD");
  EXPECT_FALSE(parse("https://exa\xFFmple.com/").has_value());
}

TEST(UrlInputTest, EmbeddedNulIsDataNotTheEnd) {
  using namespace std::string_view_literals;
  Url url = parsed("https://example.com/a\0b?c\0#\0x"sv);
  EXPECT_EQ(url.href(), "https://example.com/a%00b?c%00#%00x");
  EXPECT_FALSE(parse("https://exa\0mple.com/"sv).has_value());
}

TEST(UrlInputTest, FailuresCarryAReason) {
  const char* inputs[] = {"no scheme", "https://", "http://a:99999/", "http://[::1/",
                          "http://a b/", "https://ex%ample.com/"};
  for (const char* input : inputs) {
    auto url = parse(input);
    ASSERT_FALSE(url.has_value()) << input;
    EXPECT_FALSE(url.error().reason.empty()) << input;
  }
}

TEST(UrlInputTest, RelativeReferencesResolveAgainstTheBase) {
  const Url base = parsed("https://example.com/dir/file?q#f");
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"", "https://example.com/dir/file?q"},
      {"#x", "https://example.com/dir/file?q#x"},
      {"?y", "https://example.com/dir/file?y"},
      {"other", "https://example.com/dir/other"},
      {"../up", "https://example.com/up"},
      {"../../../up", "https://example.com/up"},
      {"/abs", "https://example.com/abs"},
      {"//other.test/x", "https://other.test/x"},
      {"\\\\other.test\\x", "https://other.test/x"},
      {"https:rel", "https://example.com/dir/rel"},
      {"http:rel", "http://rel/"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input, &base);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(PercentEncodingTest, SetsNestAsTheStandardDefinesThem) {
  const std::string all = " \"#$%&'()*+,/:;<=>?@[\\]^`{|}~!";
  EXPECT_EQ(percent_encode(all, PercentEncodeSet::kC0Control), all);
  EXPECT_EQ(percent_encode(all, PercentEncodeSet::kFragment),
            "%20%22#$%&'()*+,/:;%3C=%3E?@[\\]^%60{|}~!");
  EXPECT_EQ(percent_encode(all, PercentEncodeSet::kQuery),
            "%20%22%23$%&'()*+,/:;%3C=%3E?@[\\]^`{|}~!");
  EXPECT_EQ(percent_encode(all, PercentEncodeSet::kSpecialQuery),
            "%20%22%23$%&%27()*+,/:;%3C=%3E?@[\\]^`{|}~!");
  EXPECT_EQ(percent_encode(all, PercentEncodeSet::kPath),
            "%20%22%23$%&'()*+,/:;%3C=%3E%3F@[\\]%5E%60%7B|%7D~!");
  EXPECT_EQ(percent_encode(all, PercentEncodeSet::kUserinfo),
            "%20%22%23$%&'()*+,%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~!");
  EXPECT_EQ(percent_encode(all, PercentEncodeSet::kComponent),
            "%20%22%23%24%25%26'()*%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~!");
  EXPECT_EQ(percent_encode(all, PercentEncodeSet::kFormUrlencoded, /*space_as_plus=*/true),
            "+%22%23%24%25%26%27%28%29*%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E%21");
  EXPECT_EQ(percent_encode(std::string_view("\x00\x1F\x7F\xC3\xA9", 5), PercentEncodeSet::kC0Control),
            "%00%1F%7F%C3%A9");
}

TEST(PercentEncodingTest, DecodeLeavesMalformedEscapes) {
  EXPECT_EQ(percent_decode("%41%zz%4%%2e%C3%A9"), "A%zz%4%.\xC3\xA9");
  EXPECT_EQ(percent_decode("%"), "%");
}

TEST(PercentEncodingTest, AfterEncodingNamesEncodingsByLabel) {
  EXPECT_EQ(percent_encode_after_encoding(" UTF-8 ", "\xC3\xA9 ", PercentEncodeSet::kQuery),
            "%C3%A9%20");
  EXPECT_FALSE(percent_encode_after_encoding("no-such-encoding", "x", PercentEncodeSet::kQuery));
  // The legacy encodings are ICU's converters.
  if (auto shift_jis = percent_encode_after_encoding("Shift_JIS", "x", PercentEncodeSet::kQuery);
      !shift_jis && testing::skipped_without_icu(shift_jis.error())) {
    GTEST_SKIP() << "legacy encodings: " << testing::kNoIcuReason;
  }
  EXPECT_EQ(percent_encode_after_encoding("Shift_JIS", "\xE3\x81\x82 x",
                                          PercentEncodeSet::kFormUrlencoded, true),
            "%82%A0+x");
  // A code point the encoding lacks becomes a numeric character reference.
  EXPECT_EQ(percent_encode_after_encoding("windows-1252", "\xE2\x82\xAC\xE4\xB8\x80",
                                          PercentEncodeSet::kQuery),
            "%80%26%2319968%3B");
}

}  // namespace
}  // namespace tavrin::url
