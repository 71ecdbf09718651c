#include "page/text_bounds.h"

namespace host::detail {

namespace {

// The end (in UTF-16 units) of the first `count` characters of the text.
qsizetype end_of_chars(const QString& text, qsizetype count) {
  qsizetype end = 0;
  for (qsizetype n = 0; n < count && end < text.size(); ++n) {
    const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
    end += pair ? 2 : 1;
  }
  return end;
}

}  // namespace

QString shortened(const QString& text, qsizetype limit) {
  if (limit <= 0) return {};
  // Each character takes one or two units: a text of at most `limit` units
  // has at most `limit` characters.
  if (text.size() <= limit || end_of_chars(text, limit) == text.size()) return text;
  return text.left(end_of_chars(text, limit - 1)) + QChar(0x2026);
}

QString window_title_text(const QString& title) {
  QString shown = shortened(title, WINDOW_TITLE_LIMIT);
  shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return shown;
}

}  // namespace host::detail
