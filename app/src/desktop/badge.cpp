/*
 * Builds and sends the launcher-entry signal that carries the application's badge. update_badge
 * collects the counts of the windows that are not detached and reduces them with application_badge
 * to the largest. It sends launcher_entry_signal only when that result differs from
 * core.badge_sent. object_path derives the signal's object path from the identifier.
 */
#include "desktop/badge.h"

#include <QDBusConnection>
#include <QVariantMap>

#include "desktop/desktop_entry.h"
#include "host/detail.h"
#include "host/web_window.h"

namespace host::detail {
namespace {

// An object path of our own, made of the identifier's elements; listeners go
// by the interface and the application address, not by the path.
QString object_path(std::string_view identifier) {
  // For example, "org.example.App" gives "/org/example/App/LauncherEntry". Characters outside A–Z,
  // a–z, 0–9 and "_" become "_", and empty elements from ".." or a leading dot are dropped.
  QString path;
  QString element;
  auto flush = [&] {
    if (!element.isEmpty()) path += QLatin1Char('/') + element;
    element.clear();
  };
  for (char c : identifier) {
    if (c == '.' || c == '/') {
      flush();
    } else {
      const bool plain =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      element += plain ? QLatin1Char(c) : QLatin1Char('_');
    }
  }
  flush();
  return path + QStringLiteral("/LauncherEntry");
}

}  // namespace

QDBusMessage launcher_entry_signal(std::string_view identifier, std::optional<std::int64_t> count) {
  QDBusMessage message = QDBusMessage::createSignal(
      object_path(identifier), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  QVariantMap properties;
  // A missing count is sent as 0 with "count-visible" false.
  properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count.value_or(0)));
  properties.insert(QStringLiteral("count-visible"), count.has_value());
  message << QStringLiteral("application://") + QString::fromStdString(desktop_file_name(identifier))
          << properties;
  return message;
}

std::optional<std::int64_t> application_badge(const std::vector<std::optional<std::int64_t>>& counts) {
  std::optional<std::int64_t> largest;
  // For example, {none, 3, 7} gives 7, and a list of only none values gives none.
  for (const auto& count : counts)
    if (count && (!largest || *count > *largest)) largest = count;
  return largest;
}

void update_badge(AppCore& core) {
  std::vector<std::optional<std::int64_t>> counts;
  for (const WebWindow* w : core.windows)
    if (!w->detached) counts.push_back(w->badge);
  const std::optional<std::int64_t> count = application_badge(counts);
  // Nothing shown yet counts as no count.
  if (count == core.badge_sent.value_or(std::nullopt)) return;
  // The value is recorded before the bus check, so when no session bus is connected the same count
  // is not tried again.
  core.badge_sent = count;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.send(launcher_entry_signal(app_identifier(core), count));
}

}  // namespace host::detail
