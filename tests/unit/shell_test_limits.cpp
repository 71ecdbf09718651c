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
      {"window with the engine's gesture", {RequestKind::new_window, true, false}, none, none, NextStep::go},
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

// Who started a download, from what the engine tells, for a platform on
// https://p.example.
TEST(PageLimits, DownloadStarter) {
  const url::Origin platform = url::Url::parse("https://p.example/meralt/")->origin();
  const auto document = [](const char* address) {
    host::DownloadStart start;
    start.by = host::DownloadStart::By::document;
    start.origin = url::Url::parse(address)->origin();
    return start;
  };
  const struct {
    const char* name;
    host::DownloadStart start;
    shell::DownloadStarter expected;
  } cases[] = {
      {"the window itself", {host::DownloadStart::By::window, {}}, shell::DownloadStarter::platform},
      {"a document of the platform", document("https://p.example/x"), shell::DownloadStarter::platform},
      {"a blob of the platform", document("blob:https://p.example/5f1c"), shell::DownloadStarter::platform},
      {"another port", document("https://p.example:8443/"), shell::DownloadStarter::other},
      {"another scheme", document("http://p.example/"), shell::DownloadStarter::other},
      {"another host", document("https://cartes.example/"), shell::DownloadStarter::other},
      {"an opaque origin", document("data:text/html,x"), shell::DownloadStarter::other},
      {"untold", {}, shell::DownloadStarter::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::download_starter(c.start, platform), c.expected) << c.name;
}

// Each row: who started the download, the answers given so far, and the
// step that follows.
TEST(PageLimits, DownloadStep) {
  using shell::DownloadStarter;
  using shell::DownloadStep;
  const auto none = std::nullopt;
  const struct {
    const char* name;
    DownloadStarter starter;
    std::optional<bool> by_page;
    std::optional<bool> user;
    DownloadStep expected;
  } cases[] = {
      {"the platform's own", DownloadStarter::platform, none, none, DownloadStep::go_for_platform},
      {"untold: ask the page", DownloadStarter::unknown, none, none, DownloadStep::ask_page},
      {"untold, the page's own link", DownloadStarter::unknown, true, none, DownloadStep::go_for_platform},
      {"untold, not the page's: ask the user", DownloadStarter::unknown, false, none, DownloadStep::ask_user},
      {"... with a gesture in the frame", DownloadStarter::unknown, false, true, DownloadStep::go},
      {"... without", DownloadStarter::unknown, false, false, DownloadStep::drop},
      // The page's own documents cannot speak for a frame of another origin.
      {"another origin: ask the user", DownloadStarter::other, none, none, DownloadStep::ask_user},
      {"... with a gesture in the frame", DownloadStarter::other, none, true, DownloadStep::go},
      {"... without", DownloadStarter::other, none, false, DownloadStep::drop},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::download_step(c.starter, c.by_page, c.user), c.expected) << c.name;
}

// A platform page that saves files by itself gets one in each period.
TEST(PageLimits, DownloadsWithoutGesture) {
  DesktopCaps caps;
  const auto start = DesktopCaps::Clock::time_point{} + 1h;
  int admitted = 0;
  // Ten a second for a minute.
  for (int i = 0; i < 600; ++i)
    if (caps.admit_download_without_gesture(start + i * 100ms)) ++admitted;
  EXPECT_EQ(admitted, 6);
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
