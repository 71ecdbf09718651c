// The unread count on the application's entry in docks and task managers:
// the launcher-entry signal on the session bus, naming the application by its
// desktop entry. Internal to host/.
#pragma once

#include <QDBusMessage>
#include <cstdint>
#include <optional>
#include <string_view>

namespace host::detail {

struct AppCore;

// The signal for a count: `Update` of com.canonical.Unity.LauncherEntry with
// "application://<desktop file>" and the properties "count" (int64) and
// "count-visible" (bool). No count hides the badge (count 0, not visible).
QDBusMessage launcher_entry_signal(std::string_view identifier, std::optional<std::int64_t> count);

// Sends the signal for the count on the session bus (main thread). Without a
// session bus, or with nobody listening, nothing happens.
void send_badge(const AppCore& core, std::optional<std::int64_t> count);

}  // namespace host::detail
