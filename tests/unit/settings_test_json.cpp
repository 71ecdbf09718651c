// The settings file's byte form: what the reader refuses and accepts, the
// writer's exact output, and that the two agree.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "settings/settings_json.h"

namespace {

using settings::format_float;
using settings::parse_settings_json;
using settings::ServerProfile;
using settings::Settings;
using settings::WindowState;
using settings::write_settings_json;

using namespace std::string_literals;

// Each text must be refused, whatever the error. Cases holding a NUL use the s suffix so that the
// std::string keeps the bytes after it. A plain literal would stop at the NUL, turning "{}\0" into
// "{}", which is valid. The last groups build a 1 followed by 400 zeros with std::string(400,
// '0').
TEST(SettingsJsonReader, RefusesWhatBreaksTheRules) {
  const std::string cases[] = {
      // not exactly one value
      "", " \t\r\n", "{} x", "{}{}", "{},", "{}\n\n]", "{\"version\":1,}", "{\"servers\":[{\"url\":\"u\"},]}",
      "{\"version\":1", "[1,]", "{}\0"s, "{\"version\":1}\0x"s, "\0{}"s,
      // byte-order mark, comments, non-JSON literals
      "\xEF\xBB\xBF{}", "{/*c*/}", "// c\n{}", "{'version':1}", "{\"window\":{\"width\":NaN,\"height\":1}}",
      "{\"window\":{\"width\":Infinity,\"height\":1}}", "{\"version\":01}", "{\"version\":+1}",
      // the root is not a record
      "1", "\"x\"", "null", "true",
      // duplicate keys, compared after unescaping, in records and in ignored values
      "{\"version\":1,\"version\":1}", "{\"\\u0076ersion\":1,\"version\":2}",
      "{\"servers\":[{\"url\":\"https://a.example/\",\"url\":\"https://a.example/\"}]}",
      "{\"window\":{\"width\":1,\"height\":2,\"width\":3}}", "{\"x\":1,\"x\":1}", "{\"x\":{\"y\":1,\"y\":2}}",
      // null for a field
      "{\"version\":null}", "{\"active\":null}", "{\"auto_open\":null}", "{\"servers\":null}",
      "{\"window\":null}", "{\"servers\":[null]}",
      "{\"servers\":[{\"url\":\"https://a.example/\",\"label\":null}]}",
      "{\"servers\":[{\"url\":\"https://a.example/\",\"last_opened\":null}]}",
      "{\"window\":{\"width\":1,\"height\":1,\"zoom\":null}}", "[null]", "[1,\"\",true,[],[1,2,null]]",
      // wrong JSON types
      "{\"version\":\"1\"}", "{\"version\":true}", "{\"active\":1}", "{\"active\":[]}", "{\"auto_open\":1}",
      "{\"auto_open\":\"true\"}", "{\"servers\":{}}", "{\"servers\":\"x\"}", "{\"window\":1}",
      "{\"window\":\"x\"}", "{\"window\":{\"width\":\"1\",\"height\":1}}",
      "{\"window\":{\"width\":1,\"height\":1,\"maximized\":0}}", "{\"servers\":[{\"url\":1}]}",
      "{\"servers\":[{\"url\":\"u\",\"label\":{}}]}", "{\"servers\":[\"https://a.example/\"]}",
      "{\"servers\":[{\"url\":\"u\",\"last_ok\":\"1\"}]}",
      // integer fields: sign, fraction, exponent, range
      "{\"version\":-1}", "{\"version\":-0}", "{\"version\":1.0}", "{\"version\":1e0}", "{\"version\":1E2}",
      "{\"version\":4294967296}", "{\"version\":18446744073709551616}",
      "{\"servers\":[{\"url\":\"u\",\"last_ok\":-1}]}", "{\"servers\":[{\"url\":\"u\",\"last_ok\":-0}]}",
      "{\"servers\":[{\"url\":\"u\",\"last_ok\":1.5}]}",
      "{\"servers\":[{\"url\":\"u\",\"last_latency_ms\":1e3}]}",
      "{\"servers\":[{\"url\":\"u\",\"last_opened\":18446744073709551616}]}",
      "{\"servers\":[{\"url\":\"u\",\"last_opened\":-9223372036854775809}]}",
      // required fields
      "{\"servers\":[{\"label\":\"x\"}]}", "{\"servers\":[{}]}", "{\"servers\":[[]]}",
      "{\"window\":{\"height\":920}}", "{\"window\":{\"width\":1440}}", "{\"window\":{}}", "{\"window\":[]}",
      "[1,\"\",true,[],[1440]]",
      // array-form records with too many elements
      "[1,\"\",true,[],[1,2],5]", "{\"servers\":[[\"https://a.example/\",\"\",0,0,0,0]]}",
      "{\"window\":[1,2,false,1,0]}",
      // strings: lone surrogates, raw control characters, bytes that are not UTF-8
      "{\"active\":\"\\ud800\"}", "{\"active\":\"\\udc00\"}", "{\"active\":\"a\x01\"}",
      "{\"active\":\"\xff\"}", "{\"x\":\"\xc3\x28\"}", "{\"active\":\"\\x41\"}",
      // integer fields beyond the range of a double
      "{\"version\":1e400}", "{\"servers\":[{\"url\":\"u\",\"last_ok\":-1e400}]}",
      "{\"servers\":[{\"url\":\"u\",\"last_opened\":1" + std::string(400, '0') + "}]}",
      // not JSON numbers, even beyond the range of a double
      "{\"x\":01e400}", "{\"x\":1e400.5}", "{\"x\":+1e400}", "{\"x\":1e400e1}"};
  for (const auto& text : cases) {
    EXPECT_FALSE(parse_settings_json(text).has_value()) << "accepted: " << text;
  }
}

// This is the Settings the reader yields when a text sets nothing. Version is 0 here, while a
// default Settings is written with version 1 (see ExactBytes), so an absent version reads as 0.
// Every other field keeps its default.
Settings parsed_empty() {
  Settings s;
  s.version = 0;
  return s;
}

// Each text must parse, and the result is compared whole by operator== with the expected Settings.
// A field the reader fills wrongly, or leaves at a wrong default, fails the case.
TEST(SettingsJsonReader, AcceptsEveryFormOfTheRecords) {
  struct Case {
    std::string text;
    Settings expected;
  };
  std::vector<Case> cases;
  cases.push_back({"{}", parsed_empty()});
  // White space around the root is allowed, and an empty array is read like an empty record; both
  // give parsed_empty().
  cases.push_back({" \r\n\t[]\n ", parsed_empty()});
  {
    Settings s = parsed_empty();
    s.version = 7;
    cases.push_back({"{\"version\":7}", s});
    s.version = 4294967295u;
    cases.push_back({"{\"\\u0076ersion\":4294967295}", s});
  }
  {
    // Unknown keys are ignored with any JSON value, null included.
    Settings s = parsed_empty();
    s.version = 1;
    cases.push_back(
        {"{\"extra\":{\"a\":[null,1.5,-0,{\"b\":null},\"\\ud83d\\ude00\"]},\"version\":1,\"n\":null}", s});
  }
  {
    Settings s = parsed_empty();
    // The JSON escapes in "active" decode to these bytes, and the keys come in any order. The
    // second server gives only its url, so its label is empty and its three counters are 0.
    s.active = "é\n\"/\x01";
    s.auto_open = false;
    // Server fields in brace order: url, label, last_ok, last_latency_ms, last_opened. The text
    // lists the keys in another order.
    s.servers.push_back({"https://a.example/", "A", 18446744073709551615u, 0, 1});
    s.servers.push_back({"https://b.example/", "", 0, 0, 0});
    // Window fields in brace order: width, height, maximized, zoom. The text gives only width and
    // height, so maximized reads as false and zoom as 1.0.
    s.window = {1440, 920, false, 1.0};
    cases.push_back(
        {"{\"auto_open\":false,\"active\":\"\\u00e9\\n\\\"\\/\\u0001\",\"servers\":["
         "{\"last_opened\":1,\"url\":\"https://a.example/\",\"label\":\"A\","
         "\"last_ok\":18446744073709551615,\"last_latency_ms\":0},"
         "{\"url\":\"https://b.example/\"}],\"window\":{\"height\":920,\"width\":1440}}",
         s});
  }
  {
    // Window values: any JSON number, kept as read (clamping comes later).
    Settings s = parsed_empty();
    // Window numbers are kept as read: a negative width, 1E300 for height, and 25e-2 giving zoom
    // 0.25.
    s.window = {-5, 1e300, true, 0.25};
    cases.push_back({"{\"window\":{\"width\":-5,\"height\":1E300,\"maximized\":true,\"zoom\":25e-2}}", s});
    // 18446744073709551616 is one past the largest uint64_t. It is refused for integer fields, yet
    // read here as a double. "-0" for height compares equal to 0 under ==.
    s.window = {18446744073709551616.0, 0, false, 1.0};
    cases.push_back({"{\"window\":{\"width\":18446744073709551616,\"height\":-0}}", s});
  }
  {
    // Numbers beyond the range of a double read as ±infinity in the window
    // values and are ignored elsewhere; the numbers after them keep their
    // places, and such a text inside a string is no number.
    constexpr double inf = std::numeric_limits<double>::infinity();
    Settings s = parsed_empty();
    s.version = 2;
    s.active = "1e400 \" 2e400";
    // 1E+400, -1e309 and a 1 followed by 400 zeros become inf, -inf and inf. The overflowing
    // numbers under "x" are ignored, and "version" after them is still read as 2.
    s.window = {inf, -inf, false, inf};
    cases.push_back({"{\"x\":[1e400,-" + std::string(400, '9') +
                         "],\"active\":\"1e400 \\\" 2e400\","
                         "\"window\":{\"width\":1E+400,\"height\":-1e309,\"zoom\":1" +
                         std::string(400, '0') + "},\"version\":2}",
                     s});
    // In the array form of the window, positions are width, height, maximized and zoom, and 1e400
    // there also reads as infinity.
    s.window = {inf, 700, false, 1.5};
    cases.push_back({"{\"version\":2,\"active\":\"1e400 \\\" 2e400\",\"window\":[1e400,700,false,1.5]}", s});
  }
  {
    // Records written as arrays, with elements left out from the end.
    Settings s = parsed_empty();
    // In the root array form, positions are version, active, auto_open, servers and window. Server
    // arrays follow the same field order as the records, and the second server gives only its url.
    s.version = 3;
    s.active = "https://a.example/";
    s.auto_open = false;
    s.servers.push_back({"https://a.example/", "A", 1, 2, 3});
    s.servers.push_back({"https://b.example/", "", 0, 0, 0});
    s.window = {1000, 700, true, 1.5};
    cases.push_back(
        {"[3,\"https://a.example/\",false,[[\"https://a.example/\",\"A\",1,2,3],"
         "[\"https://b.example/\"]],[1000,700,true,1.5]]",
         s});
    Settings t = parsed_empty();
    t.version = 2;
    // [900,700] leaves out the last two elements, so maximized reads as false and zoom as 1.0.
    t.window = {900, 700, false, 1.0};
    cases.push_back({"{\"window\":[900,700],\"version\":2}", t});
    Settings u = parsed_empty();
    u.version = 5;
    // [5] sets only the version; every later field keeps the parsed_empty() value.
    cases.push_back({"[5]", u});
  }
  for (const auto& c : cases) {
    auto parsed = parse_settings_json(c.text);
    ASSERT_TRUE(parsed.has_value()) << "refused: " << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// 200000 nested brackets under an unknown key must not crash the reader. The balanced text is
// accepted; the same text left unclosed is refused.
TEST(SettingsJsonReader, DeepNestingInIgnoredValuesIsNoCrash) {
  std::string deep = "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_TRUE(parse_settings_json(deep).has_value());
  std::string open = "{\"x\":" + std::string(200000, '[');
  EXPECT_FALSE(parse_settings_json(open).has_value());
}

// Finite values from 1e-5 up to 1e15 are written in plain decimal, and integral ones keep ".0".
// Smaller values switch to exponent form: 9.99e-6 gives "9.99e-6" while 1e-5 stays "0.00001". 1e16
// and beyond give "1e+16" style. Digits stay short, as in 0.1 and 5e-324. Infinity and NaN are
// written as null.
TEST(SettingsJsonWriter, FloatForms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1440, "1440.0"},
      {1, "1.0"},
      {0.5, "0.5"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {1234.5678, "1234.5678"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1e-5, "0.00001"},
      {-1e-5, "-0.00001"},
      {1.5e-5, "0.000015"},
      {9.99e-6, "9.99e-6"},
      {2.5e-7, "2.5e-7"},
      {1e-7, "1e-7"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {1.2345e20, "1.2345e+20"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.value;
}

// A default Settings is written with version 1, an empty active, auto_open true and a 1440 by 920
// window at zoom 1.0. Output uses two-space indentation and ": " after keys, with no newline after
// the closing brace.
TEST(SettingsJsonWriter, ExactBytes) {
  Settings s;
  EXPECT_EQ(write_settings_json(s),
            "{\n"
            "  \"version\": 1,\n"
            "  \"active\": \"\",\n"
            "  \"auto_open\": true,\n"
            "  \"servers\": [],\n"
            "  \"window\": {\n"
            "    \"width\": 1440.0,\n"
            "    \"height\": 920.0,\n"
            "    \"maximized\": false,\n"
            "    \"zoom\": 1.0\n"
            "  }\n"
            "}");

  s.version = 4294967295u;
  s.active = "https://a.example/";
  s.auto_open = false;
  s.servers.push_back({"https://a.example/", "q\"b\\s/ \b\t\n\f\r\x01\x1f\x7f é’😀\u2028"s + '\0', 0,
                       18446744073709551615u, 1700000000});
  s.servers.push_back({"https://b.example:8443/", "", 1, 2, 3});
  s.window = {1234.5, 700, true, 0.75};
  EXPECT_EQ(write_settings_json(s),
            "{\n"
            "  \"version\": 4294967295,\n"
            "  \"active\": \"https://a.example/\",\n"
            "  \"auto_open\": false,\n"
            "  \"servers\": [\n"
            "    {\n"
            "      \"url\": \"https://a.example/\",\n"
            "      \"label\": \"q\\\"b\\\\s/ \\b\\t\\n\\f\\r\\u0001\\u001f\x7f é’😀\u2028\\u0000\",\n"
            "      \"last_ok\": 0,\n"
            "      \"last_latency_ms\": 18446744073709551615,\n"
            "      \"last_opened\": 1700000000\n"
            "    },\n"
            "    {\n"
            "      \"url\": \"https://b.example:8443/\",\n"
            "      \"label\": \"\",\n"
            "      \"last_ok\": 1,\n"
            "      \"last_latency_ms\": 2,\n"
            "      \"last_opened\": 3\n"
            "    }\n"
            "  ],\n"
            "  \"window\": {\n"
            "    \"width\": 1234.5,\n"
            "    \"height\": 700.0,\n"
            "    \"maximized\": true,\n"
            "    \"zoom\": 0.75\n"
            "  }\n"
            "}");
}

// A file the reader would refuse is never produced: writing it would lose
// every saved server at the next start.
TEST(SettingsJsonWriter, RefusesWhatCannotBeReadBack) {
  // Each step plants one fault, checks the writer refuses it, then resets that field before the
  // next fault. A NaN zoom, an infinite width and bad UTF-8 in a label or in active each fail. The
  // last case shows the highest code point is still accepted.
  const double inf = std::numeric_limits<double>::infinity();
  Settings s;
  s.window.zoom = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(write_settings_json(s).has_value());
  s.window = {};
  s.window.width = -inf;
  EXPECT_FALSE(write_settings_json(s).has_value());
  s.window = {};
  s.servers.push_back({"https://a.example/", "caf\xe9", 0, 0, 0});
  EXPECT_FALSE(write_settings_json(s).has_value());
  s.servers[0].label = "ok";
  s.active = "\xed\xa0\x80";  // an encoded surrogate
  EXPECT_FALSE(write_settings_json(s).has_value());
  s.active = "\xf4\x90\x80\x80";  // above U+10FFFF
  EXPECT_FALSE(write_settings_json(s).has_value());
  s.active = "\xc0\xaf";  // overlong "/"
  EXPECT_FALSE(write_settings_json(s).has_value());
  s.active = "\xf4\x8f\xbf\xbf";  // U+10FFFF
  EXPECT_TRUE(write_settings_json(s).has_value());
}

// Builds 0 to 11 pieces drawn from ASCII, JSON punctuation, control bytes and multi-byte
// characters. One time in eight a NUL is added, so strings with embedded NULs and empty strings
// both come up.
std::string random_text(std::mt19937_64& rng) {
  static const char* const pieces[] = {"a",    "Z",    " ", "\"", "\\", "/", "\n",     "\t",           "\x01",
                                       "\x1f", "\x7f", "é", "’",  "…",  "😀", "\u2028", "\xef\xbf\xbf", "{",
                                       "}",    "[",    ":", ","};
  std::string out;
  auto n = rng() % 12;
  for (unsigned i = 0; i < n; ++i) out += pieces[rng() % std::size(pieces)];
  if (rng() % 8 == 0) out += '\0';
  return out;
}

// Picks one of four shapes with even odds. These are any finite bit pattern, an integer from
// -10000 to 9999, a value in [0.5, 2.0) and a value up to ±1e20 scaled down by up to 10^29.
// Together they reach both of format_float's plain and exponent forms.
double random_double(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0:  // any finite value, by its bits
      for (;;) {
        // Random bit patterns that decode to infinity or NaN are drawn again, since the writer
        // refuses those (see RefusesWhatCannotBeReadBack).
        double d = std::bit_cast<double>(rng());
        if (std::isfinite(d)) return d;
      }
    case 1:
      // rng() % 20000 gives 0 to 19999; subtracting 10000 gives -10000 to 9999.
      return static_cast<double>(static_cast<std::int64_t>(rng() % 20000) - 10000);
    case 2:
      return std::uniform_real_distribution<double>(0.5, 2.0)(rng);
    default:
      return std::uniform_real_distribution<double>(-1e20, 1e20)(rng) * std::pow(10.0, -double(rng() % 30));
  }
}

// Gives zero, a value within 2 of the uint64_t maximum, or a random value shifted right by 0 to 63
// bits, so every magnitude appears.
std::uint64_t random_u64(std::mt19937_64& rng) {
  switch (rng() % 3) {
    case 0:
      return 0;
    case 1:
      return std::numeric_limits<std::uint64_t>::max() - rng() % 3;
    default:
      return rng() >> (rng() % 64);
  }
}

// A fixed seed makes each failing round reproducible.
TEST(SettingsJsonRoundTrip, ReadOfWriteGivesTheSameSettings) {
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 500; ++round) {
    Settings s;
    // The 64-bit draw is truncated to 32 bits, covering the whole uint32_t range the reader
    // accepts.
    s.version = static_cast<std::uint32_t>(rng());
    s.active = random_text(rng);
    s.auto_open = rng() % 2;
    auto n = rng() % 6;
    for (unsigned i = 0; i < n; ++i) {
      s.servers.push_back(
          {random_text(rng), random_text(rng), random_u64(rng), random_u64(rng), random_u64(rng)});
    }
    // A braced list evaluates its elements left to right, so the draws happen in a fixed order and
    // the rounds repeat exactly.
    s.window = {random_double(rng), random_double(rng), rng() % 2 == 0, random_double(rng)};

    auto text = write_settings_json(s);
    // Every generated Settings is finite and valid UTF-8, so the writer must accept it.
    ASSERT_TRUE(text.has_value());
    auto back = parse_settings_json(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    EXPECT_EQ(*back, s) << *text;
    // Byte-equal on a second write, which also tells -0.0 from 0.0.
    EXPECT_EQ(write_settings_json(*back), text);
  }
}

}  // namespace
