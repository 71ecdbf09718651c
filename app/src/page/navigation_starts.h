// Who started the navigations of a page: the engine's download request tells
// only the address, while a request interceptor of the page sees each
// request of its frames with the origin of the document that made it (its
// initiator), and again at each redirect of the server, before any download
// begins. The page's downloads ask here who started them
// (download_tracking.cpp). Internal to the Qt side (host/, desktop/, page/),
// main thread.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "host/window.h"

namespace host::detail {

class WebWindow;

// How many navigations are kept, and for how long: a server may take its
// time before it answers with a file.
inline constexpr std::size_t NAVIGATION_STARTS_KEPT = 512;
inline constexpr std::chrono::minutes NAVIGATION_START_LIFETIME{5};

// Who started the navigations of one page, by address: a record lives
// NAVIGATION_START_LIFETIME. Past NAVIGATION_STARTS_KEPT records no more are
// kept, and for NAVIGATION_START_LIFETIME after the last one refused every
// answer is unknown: a frame could otherwise make the page forget its own
// requests, or have the page's requests stand for its own.
class NavigationStartRecords {
 public:
  using Clock = std::chrono::steady_clock;

  void add(const QUrl& address, const DownloadStart& start, Clock::time_point now);
  // Who started the navigation of `address`: none when no record of it is
  // left; unknown when its records name different starters or the records
  // are incomplete. Forgets the oldest record of the address.
  std::optional<DownloadStart> take(const QUrl& address, Clock::time_point now);

 private:
  struct Record {
    QByteArray key;
    DownloadStart start;
    Clock::time_point at;
  };
  void forget_old(Clock::time_point now);
  std::deque<Record> records_;  // in the order of the requests
  Clock::time_point incomplete_until_{};
};

// Starts recording who starts each navigation of the window's page: the
// top frame's and the frames', a link's download attribute, a redirect.
void record_navigation_starts(WebWindow& window);

// Who started the download of `address` in the window's page, and forgets
// one of the records it rests on. Unknown when no record of the address is
// left, when its records name different starters (one of them may be a frame
// of another origin), or while the records are incomplete. A blob: address
// without a record was made by a document of its own origin.
DownloadStart download_start(WebWindow& window, const QUrl& address);

}  // namespace host::detail
