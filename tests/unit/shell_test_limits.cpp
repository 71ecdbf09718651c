#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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
      // The update installation: the user's own click or key press in the
      // page's own documents, nothing else.
      // The page is asked first in every case, so that its record of this
      // navigation goes with it.
      {"install route: ask the page",
       {RequestKind::update_install, false, false},
       none,
       none,
       NextStep::ask_page},
      {"... without a fresh gesture in the window (a script alone)",
       {RequestKind::update_install, false, false},
       true,
       none,
       NextStep::drop},
      {"... nor for a server's redirect",
       {RequestKind::update_install, false, true},
       true,
       none,
       NextStep::drop},
      {"... started by a frame of another origin",
       {RequestKind::update_install, true, false},
       false,
       none,
       NextStep::drop},
      {"... started by the page: take the gesture in its documents",
       {RequestKind::update_install, true, false},
       true,
       none,
       NextStep::ask_user_in_page},
      {"... the gesture was in its documents",
       {RequestKind::update_install, true, false},
       true,
       true,
       NextStep::go},
      {"... the gesture went into a frame of another origin, or was taken",
       {RequestKind::update_install, true, false},
       true,
       false,
       NextStep::drop},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::next_step(c.request, c.by_page, c.user), c.expected) << c.name;
}

// The platform's own requests open in turn, in order, two a second, while
// fewer than ten pop-ups are open or waiting; only what passes that cap is
// dropped.
TEST(PageLimits, PopupsWaitTheirTurn) {
  shell::PopupQueue queue;
  using Queued = shell::PopupQueue::Queued;
  const auto start = shell::PopupQueue::Clock::time_point{} + 1h;
  std::vector<int> opened;
  auto popup = [&opened](int n) {
    return [&opened, n] {
      opened.push_back(n);
      return true;
    };
  };
  auto open_now = [&opened] { return opened.size(); };

  // Twelve at once, as a page opening its module pages at load: ten wait,
  // the eleventh and twelfth pass the cap.
  std::vector<Queued> answers;
  for (int n = 1; n <= 12; ++n) answers.push_back(queue.push(popup(n), open_now()));
  EXPECT_EQ(answers.front(), Queued::first);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), Queued::behind), 9);
  EXPECT_EQ(answers[10], Queued::dropped);
  EXPECT_EQ(answers[11], Queued::dropped);

  // Two a second, in order; each turn says when the next comes.
  EXPECT_EQ(queue.run_due(start), start + 1s);
  EXPECT_EQ(opened, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.run_due(start + 500ms), start + 1s);  // too early: nothing
  EXPECT_EQ(opened.size(), 2u);
  for (int second = 1; second < 4; ++second)
    EXPECT_EQ(queue.run_due(start + second * 1s), start + (second + 1) * 1s);
  EXPECT_EQ(queue.run_due(start + 4s), std::nullopt);
  EXPECT_EQ(opened, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // Ten open: nothing more is taken until one closes.
  EXPECT_EQ(queue.push(popup(13), open_now()), Queued::dropped);
  opened.pop_back();
  EXPECT_EQ(queue.push(popup(14), open_now()), Queued::first);
  EXPECT_EQ(queue.push(popup(15), open_now()), Queued::dropped);
  // The rate has room again: it opens at once.
  EXPECT_EQ(queue.run_due(start + 60s), std::nullopt);
  EXPECT_EQ(opened.back(), 14);

  // A pop-up that opened nothing takes no turn.
  opened.clear();
  shell::PopupQueue other;
  EXPECT_EQ(other.push([] { return false; }, 0), Queued::first);
  EXPECT_EQ(other.push(popup(1), 0), Queued::behind);
  EXPECT_EQ(other.push(popup(2), 0), Queued::behind);
  EXPECT_EQ(other.push(popup(3), 0), Queued::behind);
  EXPECT_EQ(other.run_due(start), start + 1s);
  EXPECT_EQ(opened, (std::vector<int>{1, 2}));
  EXPECT_EQ(other.waiting(), 1u);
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
