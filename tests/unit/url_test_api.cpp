// The URL API beyond parsing: origins, joining, the component setters, the
// form encoding and the decoders.
#include <gtest/gtest.h>

#include "url/url.h"

namespace {

// Parses text as a URL and never stops the test. Input that fails to parse records a non-fatal
// failure and yields the parse of "about:blank" instead, so later checks still run, though against
// the wrong URL.
url::Url must_parse(std::string_view text) {
  auto u = url::Url::parse(text);
  if (!u) ADD_FAILURE() << "does not parse: " << text;
  return u ? *u : *url::Url::parse("about:blank");
}

TEST(UrlOrigin, TupleAndOpaqueComparison) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {
      {"https://Example.com:443/a", "https://example.com/b?q", true},
      {"https://example.com/", "https://example.com:8443/", false},
      {"https://example.com/", "http://example.com/", false},
      {"https://[0:0::1]/", "https://[::1]:443/", true},
      {"blob:https://example.com/uuid", "https://example.com/", true},
      {"about:blank", "about:blank", false},  // opaque: equal to nothing, itself included
      {"file:///tmp/a", "file:///tmp/a", false},
      {"data:text/plain,x", "https://example.com/", false},
  };
  // Each row parses both strings afresh. The opaque rows (about:, file:, data:) expect even two
  // identical URLs to compare unequal. The blob: row expects the origin of the URL nested after
  // "blob:".
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
    EXPECT_EQ(must_parse(r.a).origin() == must_parse(r.b).origin(), r.equal);
  }
  EXPECT_EQ(must_parse("https://example.com:8443/x").origin().serialize(), "https://example.com:8443");
  EXPECT_EQ(must_parse("about:blank").origin().serialize(), "null");
}

TEST(UrlJoin, ResolvesReferences) {
  // The base carries a query and a fragment. A reference ends up with neither unless it supplies
  // its own: "?z" keeps the base path, swaps the query and drops "#y".
  const auto base = must_parse("https://h.example/meralt/controle/?x#y");
  struct Row {
    const char* reference;
    const char* expected;  // nullptr: failure
  } rows[] = {
      {"../a b?q=1#f", "https://h.example/meralt/a%20b?q=1#f"},
      {"/cloud/", "https://h.example/cloud/"},
      {"?z", "https://h.example/meralt/controle/?z"},
      {"//other.example", "https://other.example/"},
      {"mailto:x@y", "mailto:x@y"},
      {"https://[::1", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reference);
    const auto joined = base.join(r.reference);
    // A null expected value means join must return an empty result, here for an unclosed IPv6
    // bracket.
    if (!r.expected) {
      EXPECT_FALSE(joined);
    } else {
      ASSERT_TRUE(joined);
      EXPECT_EQ(joined->href(), r.expected);
    }
  }
}

TEST(UrlSetters, PathAndQuery) {
  auto u = must_parse("https://h.example/old?q#f");
  // Dot segments are resolved, so "a b" is removed by ".." before it would need encoding:
  // "/meralt/a b/../c" becomes "/meralt/c".
  u.set_path("/meralt/a b/../c");
  EXPECT_EQ(u.href(), "https://h.example/meralt/c?q#f");
  u.set_path("");
  EXPECT_EQ(u.href(), "https://h.example/?q#f");
  u.set_query("a b#'c");
  EXPECT_EQ(u.href(), "https://h.example/?a%20b%23%27c#f");
  // An empty query differs from an absent one: href keeps a bare "?" until the query is set to
  // nullopt.
  u.set_query("");
  EXPECT_EQ(u.query(), "");
  EXPECT_EQ(u.href(), "https://h.example/?#f");
  u.set_query(std::nullopt);
  EXPECT_EQ(u.href(), "https://h.example/#f");
  // Checks that the href built by the setters reparses to itself.
  EXPECT_EQ(url::Url::parse(u.href())->href(), u.href());

  // Opaque paths keep their path, and lose trailing spaces once nothing follows.
  auto opaque = must_parse("sc:a ?q");
  // A URL with an opaque path ignores set_path entirely.
  opaque.set_path("/x");
  EXPECT_EQ(opaque.href(), "sc:a ?q");
  // With the query gone nothing follows the path, so the trailing space of "a " is dropped.
  opaque.set_query(std::nullopt);
  EXPECT_EQ(opaque.href(), "sc:a");

  // A non-special URL without a host keeps an empty first segment readable.
  auto nohost = must_parse("web+demo:/x");
  nohost.set_path("//not-a-host/");
  EXPECT_EQ(nohost.href(), "web+demo:/.//not-a-host/");
  EXPECT_EQ(url::Url::parse(nohost.href())->path(), "//not-a-host/");
}

TEST(UrlForm, ParseAndSerialise) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Empty pieces between "&&" are skipped, and '+' decodes as a space. A name without '=' gets an
  // empty value, and only the first '=' splits. Invalid UTF-8 after percent-decoding becomes
  // U+FFFD.
  EXPECT_EQ(url::parse_form_urlencoded("a=1&&b=x+y%20z&c&=v&d==e&%FF=%E2%82"),
            (Pairs{{"a", "1"}, {"b", "x y z"}, {"c", ""}, {"", "v"}, {"d", "=e"}, {"\uFFFD", "\uFFFD"}}));
  EXPECT_EQ(url::parse_form_urlencoded(""), Pairs{});
  // Spaces become '+'; only "*-._" stay bare, while '~', '!' and '+' are escaped.
  EXPECT_EQ(url::serialize_form_urlencoded({{"a b", "é&=*-._~!+"}, {"", ""}}),
            "a+b=%C3%A9%26%3D*-._%7E%21%2B&=");
}

TEST(UrlDecoding, PercentAndLossyUtf8) {
  // Malformed or truncated escapes pass through literally. "%e9" decodes to the raw byte 0xE9, not
  // to UTF-8.
  EXPECT_EQ(url::percent_decode("%41%4g%%2%e9%"), "A%4g%%2\xE9%");
  struct Row {
    const char* bytes;
    const char* text;
  } rows[] = {
      {"caf\xC3\xA9", "café"},
      {"\xE9t\xE9", "\uFFFDt\uFFFD"},
      {"\xF0\x9F\x98", "\uFFFD"},                        // truncated sequence: one replacement
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& r : rows) EXPECT_EQ(url::utf8_decode_lossy(r.bytes), r.text) << r.bytes;
}

TEST(UrlDomainToAscii, LenientAndStrict) {
  // 64 characters is one more than the 63-byte label limit. The lenient default accepts it; the
  // second argument true turns on the strict checks that reject it and the underscore. '%' and an
  // invalid "xn--" label fail in both modes.
  const std::string long_label(64, 'a');
  EXPECT_EQ(url::domain_to_ascii("Bücher.Example"), "xn--bcher-kva.example");
  EXPECT_EQ(url::domain_to_ascii(long_label + ".example"), long_label + ".example");
  EXPECT_FALSE(url::domain_to_ascii(long_label + ".example", true));
  EXPECT_EQ(url::domain_to_ascii("a_b.example"), "a_b.example");
  EXPECT_FALSE(url::domain_to_ascii("a_b.example", true));
  EXPECT_FALSE(url::domain_to_ascii("a%b.example"));
  EXPECT_FALSE(url::domain_to_ascii("xn--a.example"));
}

}  // namespace
