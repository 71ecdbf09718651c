// Caps on how often something may happen: the rates of what pages set off on
// the desktop (windows, programs, notifications) are bounded with these.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace host {

// At most `max` events in any span of `window`.
class RateWindow {
 public:
  using Clock = std::chrono::steady_clock;

  RateWindow(std::size_t max, Clock::duration window) : max_(max), window_(window) {}

  // Whether one more event may happen at `now`; when it may, it is counted.
  // Times are expected in order; an earlier time than the last counts as the
  // last.
  bool admit(Clock::time_point now) {
    now = forget_before(now);
    if (times_.size() >= max_) return false;
    times_.push_back(now);
    return true;
  }

  // The first time from `now` at which one more event may happen (never,
  // the farthest time, when the cap is 0).
  Clock::time_point available_at(Clock::time_point now) {
    now = forget_before(now);
    if (max_ == 0) return Clock::time_point::max();
    if (times_.size() < max_) return now;
    return times_[times_.size() - max_] + window_;
  }

 private:
  // Forgets the events that no longer count at `now`; answers `now`, or the
  // last event's time when `now` is earlier.
  Clock::time_point forget_before(Clock::time_point now) {
    if (!times_.empty() && now < times_.back()) now = times_.back();
    while (!times_.empty() && now - times_.front() >= window_) times_.pop_front();
    return now;
  }

  std::size_t max_;
  Clock::duration window_;
  std::deque<Clock::time_point> times_;
};

}  // namespace host
