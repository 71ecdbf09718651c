/*
 * Drives host::RateWindow through tables of timed events and checks two answers: whether admit
 * lets each event in, and what available_at gives as the earliest time for the next one. An
 * admitted event counts for exactly one window length, refused events never count, and a cap of
 * zero admits nothing.
 */
#include <gtest/gtest.h>

#include "host/rate_limit.h"

namespace {

using namespace std::chrono_literals;
using host::RateWindow;

// Events at given times (ms after a start) and whether each is admitted.
TEST(HostRateWindow, AdmitsAtMostMaxInAnySpan) {
  const struct {
    const char* name;
    std::size_t max;
    std::chrono::milliseconds window;
    std::vector<std::pair<int, bool>> events;
  } cases[] = {
      {"a burst is cut at the cap", 2, 1000ms, {{0, true}, {1, true}, {2, false}, {3, false}}},
      {"the span slides",
       2,
       1000ms,
       {{0, true}, {500, true}, {999, false}, {1000, true}, {1499, false}, {1500, true}}},
      {"refused events do not count", 1, 1000ms, {{0, true}, {900, false}, {1000, true}}},
      {"a steady storm gets the cap per span",
       3,
       60000ms,
       {{0, true},
        {10, true},
        {20, true},
        {30, false},
        {59999, false},
        {60000, true},
        {60010, true},
        {60020, true},
        {60030, false}}},
      {"nothing when the cap is 0", 0, 1000ms, {{0, false}, {5000, false}}},
      {"a clock going back counts as the last time", 1, 1000ms, {{1000, true}, {500, false}, {2000, true}}},
  };
  for (const auto& c : cases) {
    RateWindow rate(c.max, c.window);
    // An hour past the clock's zero, so every case works only with offsets from one fixed point.
    const auto start = RateWindow::Clock::time_point{} + 1h;
    for (const auto& [at, admitted] : c.events)
      EXPECT_EQ(rate.admit(start + std::chrono::milliseconds(at)), admitted) << c.name << " at " << at;
  }
}

// When the next event may happen: at once below the cap, else when the
// oldest event that counts leaves the span.
TEST(HostRateWindow, SaysWhenTheNextEventMayHappen) {
  const auto start = RateWindow::Clock::time_point{} + 1h;
  RateWindow rate(2, 1000ms);
  EXPECT_EQ(rate.available_at(start), start);
  ASSERT_TRUE(rate.admit(start));
  EXPECT_EQ(rate.available_at(start + 10ms), start + 10ms);
  ASSERT_TRUE(rate.admit(start + 300ms));
  // Both slots are used, at 0 and 300 ms, so the next one opens when the 0 ms event leaves, 1000
  // ms after it.
  EXPECT_EQ(rate.available_at(start + 400ms), start + 1000ms);
  EXPECT_EQ(rate.available_at(start + 1000ms), start + 1000ms);
  EXPECT_TRUE(rate.admit(start + 1000ms));
  // Now the events at 300 and 1000 ms count, so the 300 ms event sets the time: 300 + 1000.
  EXPECT_EQ(rate.available_at(start + 1000ms), start + 1300ms);
  RateWindow none(0, 1000ms);
  // With no slot at all, the answer is the clock's largest time point.
  EXPECT_EQ(none.available_at(start), RateWindow::Clock::time_point::max());
}

}  // namespace
