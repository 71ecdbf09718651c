// What a platform page may set off on the desktop: new windows, addresses
// handed to another program, downloads, and the update installation. The
// platform's own pages (the top frame, or a frame of its origin) keep their
// behaviour within caps against storms; a frame of another origin needs the
// user: a click in it, or a key press in it after the user's click there,
// once per gesture whatever it asks for (a window, a link, a navigation of its
// own, of a frame it makes or of the top frame, a file). The installation
// needs the user's click or key press in the page's own documents, once.
// Whatever is refused or over a cap is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "host/rate_limit.h"
#include "host/window.h"
#include "url/url.h"

namespace shell {

// Pop-ups opened a second: a page that asks for more, its own module pages
// at load for instance, sees them open in turn.
inline constexpr std::size_t POPUPS_PER_SECOND = 2;
// Pop-ups of the platform open at once, those waiting their turn included: a
// working session needs a few; each is a web page of its own in memory.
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
  update_install,    // the top frame goes to the update's install route
};

// What the engine tells with a request.
struct DesktopRequest {
  RequestKind kind = RequestKind::new_window;
  // New windows: the frame that asked had a fresh gesture (the engine's word;
  // New windows: the frame that asked had a fresh gesture (the engine's word;
  // it takes the gesture with the window). A key press gives it to the frame
  // that holds the focus, also one that took it by script. The update
  // installation: the window had a fresh click or key press of the user in
  // its page that no request has taken (window-system input, which no page
  // can make).
  bool user_gesture = false;
  // Top navigations: the engine reports a redirect, the server's answer to a
  // navigation the window already allowed.
  bool redirect = false;
  // New windows: the user chose to open a link in a new window in the page's
  // context menu.
  bool user_choice = false;
};

enum class NextStep {
  go,                // the request reaches the desktop, within the caps
  ask_page,          // ask the window whether the page's own documents made it
  ask_user,          // take the user's fresh gesture in a frame of another origin
  ask_user_in_page,  // take the user's fresh gesture in the page's own documents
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
// - The update installation starts only on the user's own click or key press
//   in the page (the banner's button): a fresh gesture in the window, a
//   navigation that the page's own documents started, and the gesture taken
//   in those documents, once. A page's script alone, a server's redirect, or
//   a frame of another origin (which cannot start a navigation of the page's
//   own documents, nor have a gesture of theirs) never starts it.
NextStep next_step(const DesktopRequest& request, std::optional<bool> by_page, std::optional<bool> user);

// The pop-ups the platform asks for, each in its turn: in the order asked,
// at most POPUPS_PER_SECOND a second; those over the rate wait. A request
// that would make more than MAX_OPEN_POPUPS pop-ups open or waiting is
// dropped.
class PopupQueue {
 public:
  using Clock = host::RateWindow::Clock;
  // Builds the pop-up; false when it opened nothing, which then takes no
  // turn.
  using Open = std::function<bool()>;

  enum class Queued {
    first,    // queued, and no turn is awaited yet: run_due is to be called
    behind,   // queued behind others; the turn already awaited serves it
    dropped,  // over the cap of pop-ups open at once
  };
  // With `open_popups` pop-up windows open.
  Queued push(Open open, std::size_t open_popups);

  // Opens, in order, the waiting pop-ups whose turn has come at `now`, and
  // answers when the next one's turn comes; none when none waits any more
  // (the next push is then `first`). Opens outside the lock.
  std::optional<Clock::time_point> run_due(Clock::time_point now);

  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Open> waiting_;
  bool awaiting_turn_ = false;
  host::RateWindow rate_{POPUPS_PER_SECOND, std::chrono::seconds(1)};
};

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

  // Whether one more address may be handed to the opener now; when it may,
  // it is counted.
  bool admit_launch(Clock::time_point now);

  PopupQueue popups;

  // Whether one more download of a platform page without the user's gesture
  // may start now; when it may, it is counted.
  bool admit_download_without_gesture(Clock::time_point now);

 private:
  std::mutex mutex_;
  host::RateWindow launches_{LAUNCHES_PER_SECOND, std::chrono::seconds(1)};
  host::RateWindow downloads_{DOWNLOADS_WITHOUT_GESTURE, DOWNLOAD_PERIOD};
};

// The application's caps.
DesktopCaps& desktop_caps();

}  // namespace shell
