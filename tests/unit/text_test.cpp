// The one form in which the settings file, the server test's diagnostics and
// the scripts run in pages write their strings, and the one reading of UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "text/json_string.h"
#include "text/utf8.h"

namespace {

using text::json_string;

TEST(JsonString, Table) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Zoom : 110 %", R"("Zoom : 110 %")"},
      // Only the quote and the backslash among printable characters.
      {"a\"b\\c/d'</script>", R"("a\"b\\c/d'</script>")"},
      // Short escapes where JSON has them, lower-case \u00xx for the rest.
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1F\x0B\x1B", 5), R"("\u0000\u0001\u001f\u000b\u001b")"},
      // DEL, Latin-1 controls written as UTF-8, other scripts, the line and
      // paragraph separators and a character outside the BMP stay as they are.
      {"\x7F \xC2\x85 é « » … ’ \u2028\u2029 😀", "\"\x7F \xC2\x85 é « » … ’ \u2028\u2029 😀\""},
      // Not UTF-8: a stray byte and a cut sequence at the end.
      {"a\xFF!\xC3", "\"a\uFFFD!\uFFFD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(json_string(c.in), c.out);
  }
}

TEST(JsonString, EveryControlCharacter) {
  for (int c = 0; c < 0x20; ++c) {
    SCOPED_TRACE(c);
    const char* shortcut = c == '\b'   ? "\\b"
                           : c == '\t' ? "\\t"
                           : c == '\n' ? "\\n"
                           : c == '\f' ? "\\f"
                           : c == '\r' ? "\\r"
                                       : nullptr;
    char expected[16];
    std::snprintf(expected, sizeof expected, "\"%s\"", shortcut ? shortcut : "");
    if (!shortcut) std::snprintf(expected, sizeof expected, "\"\\u%04x\"", c);
    EXPECT_EQ(json_string(std::string(1, static_cast<char>(c))), expected);
  }
  EXPECT_EQ(json_string(" "), "\" \"");
}

TEST(JsonString, ReadsBackAsTheSameText) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  all += "é’\u2028😀";
  EXPECT_EQ(nlohmann::json::parse(json_string(all)).get<std::string>(), all);
}

// Each byte that begins no well-formed sequence is one U+FFFD, and the next
// byte begins the next character.
TEST(Utf8, Decoding) {
  struct Case {
    std::string bytes;
    std::u32string chars;
    bool well_formed;
  };
  const std::u32string bad(1, text::REPLACEMENT_CHARACTER);
  const Case cases[] = {
      {"", U"", true},
      {"a\x7F", U"a\x7F", true},
      {"é’😀", U"é’😀", true},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF", true},
      {"\xEF\xBF\xBD", bad, true},  // U+FFFD itself is a character
      // Overlong forms, surrogates, beyond U+10FFFF, bytes that begin nothing.
      {"\xC0\xAF", bad + bad, false},
      {"\xE0\x80\xAF", bad + bad + bad, false},
      {"\xED\xA0\x80", bad + bad + bad, false},
      {"\xF4\x90\x80\x80", bad + bad + bad + bad, false},
      {"\xFF\xFE", bad + bad, false},
      {"\x80"
       "a",
       bad + U"a", false},
      // A sequence cut short by the end or by another character.
      {"a\xC3", U"a" + bad, false},
      {"\xE2\x82(", bad + bad + U"(", false},
      {"\xF0\x9F\x98", bad + bad + bad, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(text::decode_utf8(c.bytes), c.chars);
    EXPECT_EQ(text::is_valid_utf8(c.bytes), c.well_formed);
    // Well-formed text reads back to its very bytes.
    if (c.well_formed) {
      EXPECT_EQ(text::encode_utf8(c.chars), c.bytes);
    }
  }
}

}  // namespace
