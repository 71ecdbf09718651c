#include <gtest/gtest.h>

#include "page/text_bounds.h"

namespace {

using host::detail::shortened;
using host::detail::window_title_text;

const QString ELLIPSIS(QChar(0x2026));

TEST(HostText, ShortenedBetweenCharacters) {
  const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600, two UTF-16 units
  const struct {
    QString text;
    qsizetype limit;
    QString expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab" + ELLIPSIS},
      {"abc", 0, ""},
      {QString::fromUtf8("éèê"), 2, QString::fromUtf8("é") + ELLIPSIS},
      // Surrogate pairs count once and stay whole.
      {face + face + face, 3, face + face + face},
      {face + face + face, 2, face + ELLIPSIS},
      {"a" + face + "b", 2, "a" + ELLIPSIS},
      // A lone surrogate is one character of its own.
      {QString(QChar(0xD800)) + "ab", 2, QString(QChar(0xD800)) + ELLIPSIS},
  };
  for (const auto& c : cases) EXPECT_EQ(shortened(c.text, c.limit), c.expected) << c.text.toStdString();

  // A text of many megabytes comes back at the limit.
  const QString huge(17 << 20, QChar('y'));
  const QString cut = shortened(huge, host::detail::NOTIFICATION_BODY_LIMIT);
  EXPECT_EQ(cut.size(), host::detail::NOTIFICATION_BODY_LIMIT);
  EXPECT_TRUE(cut.endsWith(ELLIPSIS));
}

TEST(HostText, WindowTitleShownAsWritten) {
  EXPECT_EQ(window_title_text("Boîte [*] (3)"), "Boîte [*][*] (3)");
  EXPECT_EQ(window_title_text("[*][*]"), "[*][*][*][*]");
  EXPECT_EQ(window_title_text("<b>Gras</b> &amp;"), "<b>Gras</b> &amp;");
  // A whole title as read from a page, with the product's name after it.
  const QString read =
      QString(host::detail::DOCUMENT_TITLE_LIMIT, QChar('y')) + QStringLiteral(" — ORVA Meralt");
  EXPECT_EQ(window_title_text(read), read);
  EXPECT_EQ(window_title_text(QString(20000, QChar('y'))).size(), host::detail::WINDOW_TITLE_LIMIT);
}

}  // namespace
