/*
 * Holds the admission rules and the rate caps that the navigation and download handlers consult.
 * next_step and download_step are pure functions: given the request and the facts learned so far,
 * each returns either the next question or a verdict, and the handlers call them again after every
 * answer. PopupQueue and DesktopCaps keep shared counters, each behind its own mutex, and
 * desktop_caps returns the single instance used by every window.
 */
#include "shell/page_limits.h"

namespace shell {

NextStep next_step(const DesktopRequest& request, std::optional<bool> by_page, std::optional<bool> user) {
  if (request.kind == RequestKind::update_install) {
    // The page is asked first in every case: its record of this navigation
    // is taken with it, and never serves a later one.
    if (!by_page) return NextStep::ask_page;
    // A navigation not made by the page's documents, or one with no window gesture, is dropped
    // before any gesture in the page is taken.
    if (!*by_page || !request.user_gesture) return NextStep::drop;
    if (!user) return NextStep::ask_user_in_page;
    return *user ? NextStep::go : NextStep::drop;
  }
  // These two shortcuts, a context-menu choice and a top-frame redirect, go without asking the
  // page.
  if (request.kind == RequestKind::new_window && request.user_choice) return NextStep::go;
  if (request.kind == RequestKind::top_navigation && request.redirect) return NextStep::go;
  if (!by_page) return NextStep::ask_page;
  if (*by_page) return NextStep::go;
  // A new window from another origin needs both the engine's gesture flag and a taken gesture;
  // with user_gesture false it is dropped without asking the user.
  if (request.kind == RequestKind::new_window && !request.user_gesture) return NextStep::drop;
  if (!user) return NextStep::ask_user;
  return *user ? NextStep::go : NextStep::drop;
}

DownloadStarter download_starter(const host::DownloadStart& start, const url::Origin& platform_origin) {
  switch (start.by) {
    case host::DownloadStart::By::window:
      return DownloadStarter::platform;
    case host::DownloadStart::By::document:
      // A document counts as the platform's own only when its origin equals the platform origin
      // exactly.
      return start.origin == platform_origin ? DownloadStarter::platform : DownloadStarter::other;
    case host::DownloadStart::By::unknown:
      break;
  }
  return DownloadStarter::unknown;
}

DownloadStep download_step(DownloadStarter starter, std::optional<bool> by_page, std::optional<bool> user) {
  if (starter == DownloadStarter::platform) return DownloadStep::go_for_platform;
  if (starter == DownloadStarter::unknown) {
    if (!by_page) return DownloadStep::ask_page;
    // An unknown starter counts as the platform's own only when the page made the address.
    // Otherwise it falls through and needs the user, like another origin.
    if (*by_page) return DownloadStep::go_for_platform;
  }
  if (!user) return DownloadStep::ask_user;
  return *user ? DownloadStep::go : DownloadStep::drop;
}

PopupQueue::Queued PopupQueue::push(Open open, std::size_t open_popups) {
  std::lock_guard lock(mutex_);
  // Open and waiting pop-ups are counted together. With 8 open and 2 waiting, the sum is 10 >= 10,
  // so the push is dropped.
  if (open_popups + waiting_.size() >= MAX_OPEN_POPUPS) return Queued::dropped;
  waiting_.push_back(std::move(open));
  // Only the first push after the queue empties reports first, so the caller schedules run_due
  // once for each stretch of waiting.
  if (awaiting_turn_) return Queued::behind;
  awaiting_turn_ = true;
  return Queued::first;
}

std::optional<PopupQueue::Clock::time_point> PopupQueue::run_due(Clock::time_point now) {
  for (;;) {
    Open open;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        awaiting_turn_ = false;
        return std::nullopt;
      }
      // When the rate blocks, the item stays queued and the time of its turn is returned.
      if (const auto turn = rate_.available_at(now); turn > now) return turn;
      open = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // The open runs outside the lock, so building a window does not hold the mutex. A failed open
    // takes no rate slot, and the loop moves on to the next item.
    const bool opened = open();
    if (opened) {
      std::lock_guard lock(mutex_);
      rate_.admit(now);
    }
  }
}

std::size_t PopupQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

bool DesktopCaps::admit_launch(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return launches_.admit(now);
}

bool DesktopCaps::admit_download_without_gesture(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return downloads_.admit(now);
}

DesktopCaps& desktop_caps() {
  // This function-local static is built on first use and shared by every window.
  static DesktopCaps caps;
  return caps;
}

}  // namespace shell
