// Texts that pages hand to the desktop (window titles, notifications), cut to
// a size the window system, the session bus and a reader can take, and shown
// as written. Internal to the Qt side (host/, desktop/, page/).
#pragma once

#include <QString>

namespace host::detail {

// UTF-16 units of a document title read from a page: the engine's own limit
// on the titles it reports (page/document_title.cpp).
inline constexpr qsizetype DOCUMENT_TITLE_LIMIT = 4096;
// Characters of a window title: a whole document title as read, and the
// product's name after it.
inline constexpr qsizetype WINDOW_TITLE_LIMIT = DOCUMENT_TITLE_LIMIT + 64;
// Characters of a desktop notification's title and body: what a notification
// bubble can show, with room to spare.
inline constexpr qsizetype NOTIFICATION_TITLE_LIMIT = 200;
inline constexpr qsizetype NOTIFICATION_BODY_LIMIT = 1000;

// The text when it has at most `limit` characters (Unicode scalar values);
// else its first `limit` − 1 characters and "…" (U+2026). A pair of UTF-16
// surrogates is one character and is never split.
QString shortened(const QString& text, qsizetype limit);

// A window title shown as written: the toolkit reads "[*]" as the place of
// its modified-document mark and removes it, so it is written "[*][*]", which
// the toolkit shows as "[*]". The title is shortened to WINDOW_TITLE_LIMIT.
QString window_title_text(const QString& title);

}  // namespace host::detail
