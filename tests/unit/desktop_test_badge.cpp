#include <gtest/gtest.h>

#include <QVariantMap>
#include <optional>

#include "desktop/badge.h"

namespace {

// The launcher-entry signal names the application by its desktop entry; a
// count shows the badge and no count hides it.
TEST(HostBadge, LauncherEntrySignal) {
  struct Case {
    std::optional<std::int64_t> count;
    qint64 sent;
    bool visible;
  };
  const Case cases[] = {
      {3, 3, true}, {std::int64_t{1} << 40, std::int64_t{1} << 40, true}, {std::nullopt, 0, false}};
  for (const auto& c : cases) {
    const QDBusMessage m = host::detail::launcher_entry_signal("org.orva.meralt.desktop", c.count);
    EXPECT_EQ(m.type(), QDBusMessage::SignalMessage);
    EXPECT_EQ(m.interface(), "com.canonical.Unity.LauncherEntry");
    EXPECT_EQ(m.member(), "Update");
    ASSERT_EQ(m.arguments().size(), 2);
    EXPECT_EQ(m.arguments()[0].toString(), "application://org.orva.meralt.desktop.desktop");
    const QVariantMap properties = m.arguments()[1].toMap();
    EXPECT_EQ(properties.keys(), (QStringList{"count", "count-visible"}));
    // Sent as int64 and boolean.
    EXPECT_EQ(properties["count"].metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(properties["count"].toLongLong(), c.sent);
    EXPECT_EQ(properties["count-visible"].metaType(), QMetaType::fromType<bool>());
    EXPECT_EQ(properties["count-visible"].toBool(), c.visible);
  }
}

// One count for the application: the largest among its windows.
TEST(HostBadge, ApplicationCountIsTheLargest) {
  using Counts = std::vector<std::optional<std::int64_t>>;
  const struct {
    Counts counts;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{std::nullopt, std::nullopt}, std::nullopt},
      {{3}, 3},
      {{3, std::nullopt}, 3},
      {{std::nullopt, 3}, 3},
      {{3, 7, 5}, 7},
      {{7, 3}, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(host::detail::application_badge(c.counts), c.expected);
}

}  // namespace
