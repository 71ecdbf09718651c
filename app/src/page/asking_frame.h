// Which frame of a window's page asks, for the requests that the engine names
// with the top frame's origin whatever frame made them (pointer lock) or with
// no origin at all (the file chooser). Internal to the Qt side (host/,
// desktop/, page/), main thread.
//
// - Pointer lock: documents of the top frame's origin record their calls in
//   the top frame's document, where a frame of another origin cannot reach;
//   the engine asks for the lock of any frame, focused or not, with or
//   without the user's input.
// - The file chooser opens only within the user's click or key press in its
//   frame, which gives that frame the focus. The top frame's documents note,
//   in a script world of our own, where the focus is and when it last left a
//   frame of another origin (such a frame can hand the focus back to the top
//   frame right after its request, and keeps its click's activation for a
//   few seconds).
// - The top frame's document: a name made for each, known to no page, tells
//   whether the document that asked for something is still the one shown.
#pragma once

#include <QString>
#include <chrono>
#include <functional>

class QWebEnginePage;

namespace host::detail {

class WebWindow;

// How long after the focus left a frame of another origin a request is still
// taken for that frame's: the engine's own user activation lasts as long.
inline constexpr std::chrono::seconds FRAME_FOCUS_MEMORY{5};
// How long the top frame has to answer; a page that does not answer in time
// gets the cautious answer.
inline constexpr std::chrono::milliseconds ASKING_FRAME_ANSWER{1000};

// The scripts, in every frame of the page (main thread).
void install_asking_frame(QWebEnginePage& page);

// Answers, on the main thread, whether a document of the top frame's origin
// asked for the pointer lock within the last second (each call answers one
// request). Never called when the window has gone.
void ask_pointer_lock_by_page(WebWindow& window, std::function<void(bool)> answer);

// Answers, on the main thread, whether the focus of the window's page is in a
// frame of another origin than the top frame's, or left one within
// FRAME_FOCUS_MEMORY; also when the page cannot tell or did not answer in
// time. Never called when the window has gone.
void ask_focus_in_other_frame(WebWindow& window, std::function<void(bool)> answer);

// Answers, on the main thread, the name of the top frame's document; empty
// when the page did not answer in time. Never called when the window has
// gone.
void ask_top_document(WebWindow& window, std::function<void(QString)> answer);

}  // namespace host::detail
