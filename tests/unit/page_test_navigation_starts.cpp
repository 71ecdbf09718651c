#include <gtest/gtest.h>

#include "page/navigation_starts.h"

namespace {

using namespace std::chrono_literals;
using host::DownloadStart;
using host::detail::NavigationStartRecords;

DownloadStart document(const char* origin) {
  DownloadStart start;
  start.by = DownloadStart::By::document;
  start.origin = url::Url::parse(origin)->origin();
  return start;
}

std::string told(const std::optional<DownloadStart>& start) {
  if (!start) return "none";
  switch (start->by) {
    case DownloadStart::By::window:
      return "window";
    case DownloadStart::By::document:
      return start->origin.serialize();
    case DownloadStart::By::unknown:
      break;
  }
  return "unknown";
}

const QUrl file(QStringLiteral("https://p.example/meralt/export/rapport.pdf"));
const auto t0 = NavigationStartRecords::Clock::time_point{} + 1h;

// Each record answers one download; a record lives five minutes.
TEST(NavigationStarts, EachRecordAnswersOnce) {
  NavigationStartRecords records;
  records.add(file, document("https://p.example/"), t0);
  records.add(file, document("https://p.example/"), t0 + 1s);
  records.add(QUrl(QStringLiteral("https://p.example/meralt/")), DownloadStart{DownloadStart::By::window, {}},
              t0);
  EXPECT_EQ(told(records.take(file, t0 + 2s)), "https://p.example");
  EXPECT_EQ(told(records.take(file, t0 + 2s)), "https://p.example");
  EXPECT_EQ(told(records.take(file, t0 + 2s)), "none");
  EXPECT_EQ(told(records.take(QUrl(QStringLiteral("https://p.example/meralt/")), t0 + 2s)), "window");
  // Another form of the address is another address.
  records.add(file, document("https://p.example/"), t0);
  EXPECT_EQ(told(records.take(QUrl(QStringLiteral("https://p.example/meralt/export/rapport.pdf?")), t0)),
            "none");
  EXPECT_EQ(told(records.take(file, t0 + 5min)), "none");
}

// A frame of another origin that asks for the platform's file at the same
// time as the platform: neither can tell which download is whose.
TEST(NavigationStarts, DifferentStartersOfOneAddressAreUnknown) {
  NavigationStartRecords records;
  records.add(file, document("https://cartes.example/"), t0);
  records.add(file, document("https://p.example/"), t0 + 1s);
  EXPECT_EQ(told(records.take(file, t0 + 2s)), "unknown");
  EXPECT_EQ(told(records.take(file, t0 + 2s)), "https://p.example");
  records.add(file, document("https://p.example/"), t0);
  records.add(file, DownloadStart{}, t0);
  EXPECT_EQ(told(records.take(file, t0 + 1s)), "unknown");
}

// A flood of navigations leaves the records incomplete: every answer is
// unknown until five minutes after the last one refused.
TEST(NavigationStarts, TooManyRecordsLeaveThemIncomplete) {
  NavigationStartRecords records;
  records.add(file, document("https://p.example/"), t0);
  for (std::size_t i = 1; i < host::detail::NAVIGATION_STARTS_KEPT; ++i)
    records.add(QUrl(QStringLiteral("https://cartes.example/%1").arg(i)), document("https://cartes.example/"),
                t0);
  const QUrl late(QStringLiteral("https://cartes.example/tard"));
  records.add(late, document("https://cartes.example/"), t0 + 1s);
  EXPECT_EQ(told(records.take(file, t0 + 2s)), "unknown");
  EXPECT_EQ(told(records.take(late, t0 + 2s)), "none");
  // The old records have gone, and the refusal is five minutes old.
  records.add(file, document("https://p.example/"), t0 + 5min + 1s);
  EXPECT_EQ(told(records.take(file, t0 + 5min + 2s)), "https://p.example");
}

}  // namespace
