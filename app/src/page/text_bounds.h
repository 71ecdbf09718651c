// Texts that pages hand to the desktop (window titles, notifications), cut to
// a size the window system, the session bus and a reader can take, and shown
// as written. Internal to the Qt side (host/, desktop/, page/).
#pragma once

#include <QString>

namespace host::detail {

// Characters of a window title; the platform's own titles are far shorter.
inline constexpr qsizetype WINDOW_TITLE_LIMIT = 1024;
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
