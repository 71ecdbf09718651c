// The user's clicks and key presses in the windows: input events of the
// window system, which no page can make. One watch keeps, for each window,
// when the user last clicked or pressed a key
// - in its page: the gesture that lets a frame of another origin than the
//   top frame's open a window or hand an address to an outside program, once,
//   when it was a gesture in such a frame (request_origin.h tells); and where
//   the user last clicked in the page, which tells whether a key press went
//   into a frame that the user gave the focus to;
// - in its page, its menu bar or its menus (not its dialogs): the input that
//   makes the page's next navigation the user's, once.
// As for the engine, Escape and keys that only modify others are neither.
// Internal to the Qt side (host/, desktop/, page/), main thread.
#pragma once

#include <chrono>
#include <optional>

namespace host::detail {

class WebWindow;

// How long a click or key press counts, as the engine counts its own user
// activation.
inline constexpr std::chrono::seconds USER_GESTURE_LIFETIME{5};

struct UserInput {
  using Clock = std::chrono::steady_clock;
  Clock::time_point in_page{};
  bool in_page_taken = true;  // a request has taken the gesture in the page
  // The user's last click (or touch) in the page, and where: a point of the
  // top frame's viewport, in CSS pixels.
  Clock::time_point click{};
  double click_x = 0;
  double click_y = 0;
  Clock::time_point in_window{};
  Clock::time_point made_navigation{};  // the input that last made a navigation the user's
};

// Starts watching the input of every window (once).
void watch_user_input();

// When the user last clicked or pressed a key in the window's page, if that
// was within USER_GESTURE_LIFETIME and no request has taken it yet.
std::optional<UserInput::Clock::time_point> fresh_user_gesture(const WebWindow& window);

// Takes the gesture that fresh_user_gesture gave: true, once, while it is
// still the page's last one and within USER_GESTURE_LIFETIME.
bool take_user_gesture(WebWindow& window, UserInput::Clock::time_point gesture);

// True, once per input, when the user clicked or pressed a key in the window
// (page or menus) within USER_GESTURE_LIFETIME: the navigation under way is
// the user's.
bool take_input_for_navigation(WebWindow& window);

// Whether the user clicked or pressed a key in the window (page or menus)
// within USER_GESTURE_LIFETIME and after `after`.
bool recent_user_input(const WebWindow& window, UserInput::Clock::time_point after);

}  // namespace host::detail
