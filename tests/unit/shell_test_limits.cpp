#include <gtest/gtest.h>

#include "shell/page_limits.h"

namespace {

using namespace std::chrono_literals;
using shell::DesktopCaps;
using shell::DesktopRequest;
using shell::NextStep;
using shell::RequestKind;

// Each row: a request, the answers given so far, and the step that follows.
TEST(PageLimits, NextStep) {
  const auto none = std::nullopt;
  const struct {
    const char* name;
    DesktopRequest request;
    std::optional<bool> by_page;
    std::optional<bool> user;
    NextStep expected;
  } cases[] = {
      // The engine's gesture is also that of keys typed into a frame that
      // took the focus: the page's own documents, or the user, must tell.
      {"window with the engine's gesture: ask the page",
       {RequestKind::new_window, true, false},
       none,
       none,
       NextStep::ask_page},
      {"window with the engine's gesture the page asked for",
       {RequestKind::new_window, true, false},
       true,
       none,
       NextStep::go},
      {"window with the engine's gesture of another frame: ask the user",
       {RequestKind::new_window, true, false},
       false,
       none,
       NextStep::ask_user},
      {"... with the user's gesture in such a frame",
       {RequestKind::new_window, true, false},
       false,
       true,
       NextStep::go},
      // The gesture went to another of the frame's requests already, or was a
      // key press into a frame that took the focus.
      {"... without", {RequestKind::new_window, true, false}, false, false, NextStep::drop},
      {"window the user chose in the context menu",
       {RequestKind::new_window, true, false, true},
       none,
       none,
       NextStep::go},
      {"window without a gesture: ask the page",
       {RequestKind::new_window, false, false},
       none,
       none,
       NextStep::ask_page},
      {"window the page's own document asked for",
       {RequestKind::new_window, false, false},
       true,
       none,
       NextStep::go},
      // Another frame without a click in it: a gesture elsewhere in the
      // window is not its gesture.
      {"window of another frame without a gesture",
       {RequestKind::new_window, false, false},
       false,
       none,
       NextStep::drop},
      {"server's redirect of the top frame",
       {RequestKind::top_navigation, false, true},
       none,
       none,
       NextStep::go},
      {"top navigation: ask the page",
       {RequestKind::top_navigation, false, false},
       none,
       none,
       NextStep::ask_page},
      {"top navigation the page started",
       {RequestKind::top_navigation, false, false},
       true,
       none,
       NextStep::go},
      {"top navigation another frame started: ask the user",
       {RequestKind::top_navigation, false, false},
       false,
       none,
       NextStep::ask_user},
      {"... with the user's gesture", {RequestKind::top_navigation, false, false}, false, true, NextStep::go},
      {"... without", {RequestKind::top_navigation, false, false}, false, false, NextStep::drop},
      // A frame's redirect is a script's, not the server's.
      {"frame's redirect: ask the page",
       {RequestKind::frame_navigation, false, true},
       none,
       none,
       NextStep::ask_page},
      {"frame of the page's origin", {RequestKind::frame_navigation, false, false}, true, none, NextStep::go},
      {"frame of another origin: ask the user",
       {RequestKind::frame_navigation, false, false},
       false,
       none,
       NextStep::ask_user},
      {"... with the user's gesture",
       {RequestKind::frame_navigation, false, false},
       false,
       true,
       NextStep::go},
      {"... without", {RequestKind::frame_navigation, false, true}, false, false, NextStep::drop},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::next_step(c.request, c.by_page, c.user), c.expected) << c.name;
}

// A storm of pop-ups from the platform's own page is cut at the caps.
TEST(PageLimits, PopupCaps) {
  DesktopCaps caps;
  const auto start = DesktopCaps::Clock::time_point{} + 1h;
  std::size_t open = 0;
  int admitted = 0;
  // Forty requests at once: the first second's share.
  for (int i = 0; i < 40; ++i)
    if (caps.admit_popup(start, open)) ++open, ++admitted;
  EXPECT_EQ(admitted, 2);
  // A request a quarter of a second for a long while: never more than the
  // cap of pop-ups open at once.
  for (int i = 1; i <= 200; ++i)
    if (caps.admit_popup(start + i * 250ms, open)) ++open;
  EXPECT_EQ(open, 10u);
  // One closes: one more may open.
  --open;
  EXPECT_TRUE(caps.admit_popup(start + 60s, open));
  EXPECT_FALSE(caps.admit_popup(start + 61s, open + 1));
}

TEST(PageLimits, LaunchCap) {
  DesktopCaps caps;
  const auto start = DesktopCaps::Clock::time_point{} + 1h;
  int launched = 0;
  // A navigation loop: 200 addresses in 6 seconds.
  for (int i = 0; i < 200; ++i)
    if (caps.admit_launch(start + i * 30ms)) ++launched;
  EXPECT_EQ(launched, 6 * 2);
}

}  // namespace
