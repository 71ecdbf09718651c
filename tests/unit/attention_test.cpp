#include "attention/attention.h"

#include <gtest/gtest.h>

namespace {

using attention::AttentionDecision;
using attention::AttentionKind;
using attention::Focus;
using attention::Notification;
using attention::ParsedTitle;

constexpr std::string_view PHONE = "\xF0\x9F\x93\x9E";  // U+1F4DE

std::string s(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  return std::string(a) + std::string(b) + std::string(c);
}

TEST(TakeChars, CountsScalarValues) {
  EXPECT_EQ(attention::take_chars("abc", 2), "ab");
  EXPECT_EQ(attention::take_chars("abc", 10), "abc");
  EXPECT_EQ(attention::take_chars("", 3), "");
  EXPECT_EQ(attention::take_chars("éàü", 2), "éà");
  EXPECT_EQ(attention::take_chars(s(PHONE, PHONE, "x"), 1), std::string(PHONE));
  EXPECT_EQ(attention::take_chars("日本語", 0), "");
  // A byte that starts no valid sequence counts as one character.
  EXPECT_EQ(attention::take_chars("\xFF\xC3\xA9z", 2), "\xFF\xC3\xA9");
  EXPECT_EQ(attention::take_chars("a\xC3", 2), "a\xC3");
}

TEST(TakeChars, ShortenSaysWhereItCut) {
  const std::string ellipsis = "\u2026";
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab" + ellipsis},
      {"", 0, ""},
      {"a", 0, ""},
      // Never inside a character: two-, three- and four-byte sequences.
      {"éééé", 3, "éé" + ellipsis},
      {"日本語です", 4, "日本語" + ellipsis},
      {s(PHONE, PHONE, PHONE), 2, s(PHONE, ellipsis)},
      {s("a", PHONE, "b"), 2, "a" + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(attention::shorten(c.text, c.limit), c.expected) << c.text;
}

TEST(Title, Counts) {
  const struct {
    std::string_view title;
    std::int64_t count;
  } cases[] = {
      {"(3) Boîte de réception", 3},
      {"(99+) Messages", 99},
      {"(+5)", 5},
      {"(5++)", 5},
      {"( 5)", 0},
      {"(5 )", 0},
      {"(5", 0},
      {"(1+2)", 0},
      {"(-3)", -3},
      {"(+)", 0},
      {"()", 0},
      {"(-)", 0},
      {"(+-3)", 0},
      {"(0x10)", 0},
      {"(٣)", 0},
      {"  \xE2\x80\x83(7) x", 7},  // leading Unicode white space (U+2003) is skipped
      {"x (7)", 0},
      {"(9223372036854775807)", INT64_MAX},
      {"(9223372036854775808)", 0},
      {"(-9223372036854775808)", INT64_MIN},
      {"(-9223372036854775809)", 0},
      {"(12)(4)", 12},
      {"(4)) x", 4},
      {"", 0},
      {" \t ", 0},
  };
  for (const auto& c : cases) {
    const ParsedTitle p = attention::parse_title(c.title);
    EXPECT_EQ(p.count, c.count) << c.title;
    EXPECT_FALSE(p.calling) << c.title;
  }
}

TEST(Title, CallMarker) {
  const struct {
    std::string title;
    ParsedTitle expected;
  } cases[] = {
      {s(PHONE, " Alice · (2) Discussion"), {true, "Alice", 2}},
      {s(PHONE, " (2) Alice · Discussion"), {true, "", 2}},
      {s(PHONE, PHONE, "   Bob"), {true, "", 0}},
      {s("  ", PHONE, "Alice ·   (4+) x"), {true, "Alice", 4}},
      {s(PHONE, " Alice  · (4)"), {true, "Alice ", 4}},
      {s(PHONE, " Alice · Bob · (4)"), {true, "Alice", 0}},
      {s(PHONE), {true, "", 0}},
      {s(PHONE, " · (6)"), {true, "", 0}},               // leading space trimmed: no separator
      {s(PHONE, " Alice ·(2)"), {true, "", 0}},          // no separator: " ·(" lacks the final space
      {s("x ", PHONE, " Alice · (2)"), {false, "", 0}},  // the marker only counts at the start
      {"Alice · (2)", {false, "", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(attention::parse_title(c.title), c.expected) << c.title;
}

TEST(Title, CallerCutTo80Characters) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "é";
  const ParsedTitle p = attention::parse_title(s(PHONE, name, " · (1) x"));
  std::string expected;
  for (int i = 0; i < 80; ++i) expected += "é";
  EXPECT_EQ(p.caller, expected);
  EXPECT_EQ(p.count, 1);
}

TEST(Attention, RecordExchangesBothValues) {
  attention::Attention state;
  auto prev = attention::record_title(state, {true, "Alice", 5});
  EXPECT_EQ(prev.unread, 0);
  EXPECT_FALSE(prev.calling);
  prev = attention::record_title(state, {false, "", 2});
  EXPECT_EQ(prev.unread, 5);
  EXPECT_TRUE(prev.calling);
  EXPECT_EQ(state.unread.load(), 2);
  EXPECT_FALSE(state.calling.load());
}

TEST(Attention, Decisions) {
  const std::string call_body_tail = "\nOuvrez ORVA pour rejoindre ou refuser.";
  // The badge request of the title, then what it asks beyond it.
  struct Expected {
    std::optional<std::int64_t> badge;
    AttentionKind attention;
    std::optional<Notification> notification;
  };
  const struct {
    std::string name;
    ParsedTitle parsed;
    std::int64_t old_unread;
    bool old_calling;
    Focus focus;
    Expected expected;
  } cases[] = {
      {"unread rise",
       {false, "", 3},
       1,
       false,
       Focus::unfocused,
       {3, AttentionKind::informational,
        Notification{"ORVA", "2 nouvel(s) élément(s) : notifications ORVA (3 non lu(s) au total)."}}},
      {"count falls", {false, "", 2}, 5, false, Focus::unfocused, {2, AttentionKind::none, std::nullopt}},
      {"same count", {false, "", 5}, 5, false, Focus::unfocused, {5, AttentionKind::none, std::nullopt}},
      {"negative count",
       {false, "", -3},
       0,
       false,
       Focus::unfocused,
       {std::nullopt, AttentionKind::none, std::nullopt}},
      {"zero clears the badge",
       {false, "", 0},
       4,
       false,
       Focus::unfocused,
       {std::nullopt, AttentionKind::none, std::nullopt}},
      {"call begins",
       {true, "Alice", 9},
       1,
       false,
       Focus::unfocused,
       {9, AttentionKind::critical, Notification{"ORVA — Appel entrant", "Alice" + call_body_tail}}},
      {"call without caller",
       {true, "", 2},
       0,
       false,
       Focus::unfocused,
       {2, AttentionKind::critical,
        Notification{"ORVA — Appel entrant", "Un rappel ORVA vous attend." + call_body_tail}}},
      {"call goes on, count rises",
       {true, "Alice", 4},
       2,
       true,
       Focus::unfocused,
       {4, AttentionKind::informational,
        Notification{"ORVA", "2 nouvel(s) élément(s) : notifications ORVA (4 non lu(s) au total)."}}},
      {"call goes on, same count",
       {true, "Alice", 2},
       2,
       true,
       Focus::unfocused,
       {2, AttentionKind::none, std::nullopt}},
      {"focused", {true, "Alice", 7}, 0, false, Focus::focused, {7, AttentionKind::none, std::nullopt}},
      {"focus unknown", {false, "", 7}, 0, false, Focus::unknown, {7, AttentionKind::none, std::nullopt}},
      {"rise from a negative count",
       {false, "", -1},
       -3,
       false,
       Focus::unfocused,
       {std::nullopt, AttentionKind::informational,
        Notification{"ORVA", "2 nouvel(s) élément(s) : notifications ORVA (-1 non lu(s) au total)."}}},
      {"rise beyond the signed range",
       {false, "", INT64_MAX},
       -2,
       false,
       Focus::unfocused,
       {INT64_MAX, AttentionKind::informational,
        Notification{
            "ORVA",
            "9223372036854775809 nouvel(s) élément(s) : notifications ORVA (9223372036854775807 non lu(s) au "
            "total)."}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attention::badge_for(c.parsed.count), c.expected.badge) << c.name;
    EXPECT_EQ(attention::attention_decision(c.parsed, c.old_unread, c.old_calling, c.focus),
              (AttentionDecision{c.expected.attention, c.expected.notification}))
        << c.name;
  }
}

TEST(Attention, WindowTitle) {
  EXPECT_EQ(attention::window_title_for("(3) Boîte de réception"), "(3) Boîte de réception — ORVA Meralt");
  EXPECT_EQ(attention::window_title_for(" \t(3) x\xE2\x80\x83 "), "(3) x — ORVA Meralt");
  EXPECT_EQ(attention::window_title_for(s(PHONE, " Alice · (2) Discussion")),
            s(PHONE, " Alice · (2) Discussion — ORVA Meralt"));
  EXPECT_EQ(attention::window_title_for(""), "ORVA Meralt");
  // A direction the page leaves open would turn the product's name around.
  EXPECT_EQ(attention::window_title_for("facture\u202Etxt.exe"), "facturetxt.exe — ORVA Meralt");
  EXPECT_EQ(attention::window_title_for("\u2067\u05E9\u05DC\u05D5\u05DD\u200F"),
            "\u05E9\u05DC\u05D5\u05DD\u200F — ORVA Meralt");
  EXPECT_EQ(attention::window_title_for(" \xC2\xA0\xE3\x80\x80 "), "ORVA Meralt");
  // The whole trimmed title, however long (the read from the page bounds it).
  std::string long_title;
  for (int i = 0; i < 4000; ++i) long_title += "é";
  EXPECT_EQ(attention::window_title_for(" (3) " + long_title + " "), "(3) " + long_title + " — ORVA Meralt");
}

}  // namespace
