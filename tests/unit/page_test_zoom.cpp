/*
 * Feeds wheel deltas or pinch amounts into a fresh host::ZoomGesture for each case and checks the
 * whole zoom steps returned after each amount. In these cases, 120 of wheel delta or 0.1 of pinch
 * makes one step. A leftover carries over until the direction changes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "page/zoom_gestures.h"

namespace {

TEST(HostZoomGesture, WheelNotchesAndPinchesBecomeWholeSteps) {
  struct Case {
    const char* what;
    bool pinch;
    std::vector<double> amounts;
    std::vector<int> steps;  // after each amount
  };
  const Case cases[] = {
      {"one notch each", false, {120, 120, -120}, {1, 1, -1}},
      {"a fast turn", false, {360}, {3}},
      {"a touchpad's small amounts add up", false, {40, 40, 40, 40}, {0, 0, 1, 0}},
      {"turning back drops what was left", false, {100, -30, -100}, {0, 0, -1}},
      {"pinch out by tenths", true, {0.04, 0.04, 0.04, 0.2}, {0, 0, 1, 2}},
      {"0.1 three times is three steps", true, {0.1, 0.1, 0.1}, {1, 1, 1}},
      {"pinch in, then out", true, {-0.25, 0.05}, {-2, 0}},
  };
  for (const auto& c : cases) {
    host::ZoomGesture gesture;
    for (std::size_t i = 0; i < c.amounts.size(); ++i) {
      const int got = c.pinch ? gesture.pinch(c.amounts[i]) : gesture.wheel(static_cast<int>(c.amounts[i]));
      EXPECT_EQ(got, c.steps[i]) << c.what << ", amount " << i;
    }
  }
  // A pinch of 0.08 alone makes no step. Without end_pinch, the second 0.08 would bring the total
  // to 0.16 and return one step, so this line proves end_pinch clears the remainder.
  host::ZoomGesture gesture;
  EXPECT_EQ(gesture.pinch(0.08), 0);
  gesture.end_pinch();
  EXPECT_EQ(gesture.pinch(0.08), 0) << "nothing carries over to the next pinch";
}

}  // namespace
