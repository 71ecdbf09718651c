// What a platform page may set off on the desktop: new windows, addresses
// handed to another program, and downloads. The platform's own pages (the
// top frame, or a frame of its origin) keep their behaviour within caps
// against storms; a frame of another origin needs the user: a click or key
// press in it, once per gesture. Whatever is refused or over a cap is
// dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>

#include "host/rate_limit.h"
#include "host/window.h"
#include "url/url.h"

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

// Downloads of the platform's own pages without a click or key press of the
// user in the page: one in DOWNLOAD_PERIOD, the windows together. A page
// that saves a file the user asked for a moment ago (an export built by a
// script, a server slow to answer) needs one; a page that saves files by
// itself is stopped there.
inline constexpr std::size_t DOWNLOADS_WITHOUT_GESTURE = 1;
inline constexpr std::chrono::seconds DOWNLOAD_PERIOD{10};

enum class RequestKind {
  new_window,        // window.open, a link or form to a new window
  top_navigation,    // the top frame leaves for an address handed to the opener
  frame_navigation,  // a frame inside the page leaves for another program's address
};

// What the engine tells with a request.
struct DesktopRequest {
  RequestKind kind = RequestKind::new_window;
  // New windows: the frame that asked had a fresh gesture (the engine's word;
  // it takes the gesture with the window).
  bool user_gesture = false;
  // Top navigations: the engine reports a redirect, the server's answer to a
  // navigation the window already allowed.
  bool redirect = false;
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
// - A new window goes with the engine's gesture of the frame that asked, or
//   when the page's own documents asked; any other frame's request without a
//   gesture is dropped (that frame had no click in it).
// - A navigation that hands an address to the opener goes when the page's own
//   documents started it, or for the top frame when it is the server's
//   redirect; otherwise (a frame of another origin started it) it takes the
//   user's fresh gesture in such a frame, once: a click elsewhere in the
//   window is none.
NextStep next_step(const DesktopRequest& request, std::optional<bool> by_page, std::optional<bool> user);

// Who started a download, for the rule below.
enum class DownloadStarter {
  platform,  // the window itself, or a document of the platform's origin
  other,     // a document of another origin
  unknown,   // the engine does not tell
};
DownloadStarter download_starter(const host::DownloadStart& start, const url::Origin& platform_origin);

enum class DownloadStep {
  go_for_platform,  // the platform's own: with the user's fresh gesture in the page, or within the cap
  go,               // the user's fresh gesture in a frame of another origin was taken
  ask_page,         // ask the window whether the page's own documents asked for the address
  ask_user,         // take the user's fresh gesture in a frame of another origin
  drop,
};

// The next step for a download, as a browser admits one: a frame of another
// origin saves a file only within a click or key press of the user in it,
// once per gesture.
// - Started by the platform's own (the window, a document of its origin):
//   go_for_platform.
// - Started by a document the engine does not name (a data: address saved by
//   a link's download attribute, a sandboxed frame): the platform's own when
//   the page's own documents asked for the address.
// - Otherwise (a frame of another origin): the user's fresh gesture in such a
//   frame, or nothing.
DownloadStep download_step(DownloadStarter starter, std::optional<bool> by_page, std::optional<bool> user);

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

  // Whether one more download of a platform page without the user's gesture
  // may start now; when it may, it is counted.
  bool admit_download_without_gesture(Clock::time_point now);

  // Pop-ups admitted whose window is not built yet (queued on the main thread).
  std::atomic<std::size_t> popups_building{0};

 private:
  std::mutex mutex_;
  host::RateWindow popups_{POPUPS_PER_SECOND, std::chrono::seconds(1)};
  host::RateWindow launches_{LAUNCHES_PER_SECOND, std::chrono::seconds(1)};
  host::RateWindow downloads_{DOWNLOADS_WITHOUT_GESTURE, DOWNLOAD_PERIOD};
};

// The application's caps.
DesktopCaps& desktop_caps();

}  // namespace shell
