// Who asked for a window or an outside program: facts about a page's request
// that the engine does not give with it. Internal to the Qt side (host/,
// desktop/, page/).
//
// - Whether a document of the top frame's own origin made the request (the
//   top frame itself, or a frame of its origin). Scripts of our own record in
//   the top frame, out of the page scripts' reach, each window.open, link,
//   form and navigation that such a document starts. A frame of another
//   origin cannot reach the top frame's document, so it cannot record
//   anything; the top frame's own page can, and may do what it records.
// - A frame of another origin cannot start a navigation of its own to an
//   outside program's address without a fresh gesture in it: its navigation
//   is stopped in the frame by the same scripts.
// - Whether the user's last click or key press went into a frame of another
//   origin, or into the top frame's own documents: those documents tell which
//   frame is at the point of the user's last click, where the focus is and
//   when they last had the user's input. A click elsewhere in the page never
//   becomes a gesture of such a frame, nor do the key presses that follow it,
//   wherever the focus goes; and a gesture in such a frame is none of the
//   page's own documents.
#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "url/url.h"

class QWebEnginePage;

namespace host::detail {

class WebWindow;

// The scripts, in every frame of the page (main thread).
void install_request_origin(QWebEnginePage& page);

// Answers, on the main thread, whether a document of the top frame's origin
// asked for `address` in the last few seconds (each record answers once).
// Never called when the window has gone.
void ask_requested_by_page(WebWindow& window, const url::Url& address, std::function<void(bool)> answer);

// Answers, on the main thread, whether the user's fresh gesture in the
// window's page (user_input.h) was a click or key press in a frame of another
// origin than the top frame's, and takes it when it was: true once per
// gesture. It was when the user's last click in the page (the gesture itself,
// or the click before a key press) landed on such a frame, that frame holds
// the focus, and the top frame's own documents have had no input since the
// click. Never called when the window has gone.
void take_frame_gesture(WebWindow& window, std::function<void(bool)> answer);

// Answers, on the main thread, whether the user's fresh gesture in the
// window's page (user_input.h) was a click or key press in the top frame's own
// documents, and takes it when it was: true once per gesture. It was when
// those documents had the user's input at or after the gesture; a frame of
// another origin, which has the input that goes into it, cannot make them
// have any. Never called when the window has gone.
void take_page_gesture(WebWindow& window, std::function<void(bool)> answer);

// Whether a new-window request without a gesture may go on to the window's
// handler. The engine makes a page of its own for every window.open before
// the application can refuse it, and a page that asks for hundreds at once
// stops answering. Beyond NEW_WINDOW_BURST such requests in a second, this
// one is dropped and the engine is told to refuse a window.open without a
// gesture itself, which costs it nothing, until the page has asked for none
// for a second.
bool new_window_brake(WebWindow& window);

}  // namespace host::detail
