// What a platform page may set off on the desktop: new windows and addresses
// handed to another program. The platform's own pages (the top frame, or a
// frame of its origin) keep their behaviour within caps against storms; a
// frame of another origin needs the user: a click in it, or a key press in it
// after the user's click there, once per gesture whatever it asks for (a
// window, a link, a navigation of its own, of a frame it makes or of the top
// frame). Whatever is refused or over a cap is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>

#include "host/rate_limit.h"

namespace shell {

// A platform page opens a pop-up for what the user asks to see, one at a
// time; two a second leaves room for a double click.
inline constexpr std::size_t POPUPS_PER_SECOND = 2;
// Pop-ups of the platform open at once: a working session needs a few; each
// is a web page of its own in memory.
inline constexpr std::size_t MAX_OPEN_POPUPS = 10;
// Addresses handed to the system's opener (programs started), whatever asks:
// a link followed by the user, a page's redirect, a mail address.
inline constexpr std::size_t LAUNCHES_PER_SECOND = 2;

enum class RequestKind {
  new_window,        // window.open, a link or form to a new window
  top_navigation,    // the top frame leaves for an address handed to the opener
  frame_navigation,  // a frame inside the page leaves for another program's address
};

// What the engine tells with a request.
struct DesktopRequest {
  RequestKind kind = RequestKind::new_window;
  // New windows: the frame that asked had a fresh gesture (the engine's word;
  // it takes the gesture with the window). A key press gives it to the frame
  // that holds the focus, also one that took it by script.
  bool user_gesture = false;
  // Top navigations: the engine reports a redirect, the server's answer to a
  // navigation the window already allowed.
  bool redirect = false;
  // New windows: the user chose to open a link in a new window in the page's
  // context menu.
  bool user_choice = false;
};

enum class NextStep {
  go,        // the request reaches the desktop, within the caps
  ask_page,  // ask the window whether the page's own documents made it
  ask_user,  // take the user's fresh gesture in a frame of another origin
  drop,
};

// The next step for a request, given what was asked so far: `by_page` once
// the window has answered whether its page's own documents made it, `user`
// once a fresh gesture of the user was asked for (and taken when there was
// one).
//
// - A new window goes when the user chose it in the context menu, or when the
//   page's own documents asked. A frame of another origin needs both the
//   engine's gesture of that frame and the user's fresh gesture in such a
//   frame, which it takes: the engine's alone also comes from keys typed into
//   a frame that took the focus, and does not count the frame's navigations.
// - A navigation that hands an address to the opener goes when the page's own
//   documents started it, or for the top frame when it is the server's
//   redirect; otherwise (a frame of another origin started it) it takes the
//   user's fresh gesture in such a frame, once: a click elsewhere in the
//   window is none.
NextStep next_step(const DesktopRequest& request, std::optional<bool> by_page, std::optional<bool> user);

// The caps of the application's windows together.
class DesktopCaps {
 public:
  using Clock = host::RateWindow::Clock;

  // Whether one more pop-up may open now, with `open_popups` open or on
  // their way; when it may, it is counted.
  bool admit_popup(Clock::time_point now, std::size_t open_popups);
  // Whether one more address may be handed to the opener now; when it may,
  // it is counted.
  bool admit_launch(Clock::time_point now);

  // Pop-ups admitted whose window is not built yet (queued on the main thread).
  std::atomic<std::size_t> popups_building{0};

 private:
  std::mutex mutex_;
  host::RateWindow popups_{POPUPS_PER_SECOND, std::chrono::seconds(1)};
  host::RateWindow launches_{LAUNCHES_PER_SECOND, std::chrono::seconds(1)};
};

// The application's caps.
DesktopCaps& desktop_caps();

}  // namespace shell
