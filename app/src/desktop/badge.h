// The unread count on the application's entry in docks and task managers:
// the launcher-entry signal on the session bus, naming the application by its
// desktop entry. Internal to the Qt side (host/, desktop/, page/).
#pragma once

#include <QDBusMessage>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace host::detail {

struct AppCore;

// The signal for a count: `Update` of com.canonical.Unity.LauncherEntry with
// "application://<desktop file>" and the properties "count" (int64) and
// "count-visible" (bool). No count hides the badge (count 0, not visible).
QDBusMessage launcher_entry_signal(std::string_view identifier, std::optional<std::int64_t> count);

// The application's count from its windows' counts: the launcher entry has one
// count for the whole application, so it shows the largest count any open
// window shows, and none when no window shows one.
std::optional<std::int64_t> application_badge(const std::vector<std::optional<std::int64_t>>& counts);

// Sends the signal for the application's count (application_badge of its open
// windows) on the session bus, when it differs from the last one sent (main
// thread). Without a session bus, or with nobody listening, nothing happens.
void update_badge(AppCore& core);

}  // namespace host::detail
