// Desktop notifications: the application's own and those of web pages, as
// freedesktop notifications on the session bus. Internal to the Qt side
// (host/, desktop/, page/); notification::show (host/plugins.h) is the
// application's way in.
//
// A page's notification behaves as the page expects of a browser: a click on
// it brings its window forward and fires the notification's `click` event; a
// notification with the tag of one still shown (same origin) replaces it on
// the desktop (the server's replaces_id); the page's close() takes it off the
// desktop, and the user's dismissal fires its `close` event.
//
// What reaches the service is bounded: titles and bodies are shortened, and at
// most NOTIFICATIONS_PER_MINUTE notifications are sent in any minute, the
// application's and the pages' together; the others are dropped.
#pragma once

#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/rate_limit.h"

class QWebEngineNotification;

namespace host::detail {

struct AppCore;
class WebWindow;

// A page notifying about new messages once every few seconds stays within
// this; a storm does not.
inline constexpr std::size_t NOTIFICATIONS_PER_MINUTE = 20;

// The page notifications kept at once; beyond this the oldest is taken off
// the desktop.
inline constexpr std::size_t MAX_PAGE_NOTIFICATIONS = 64;

class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifications(AppCore& core);
  ~DesktopNotifications() override;

  // The application's own notification (main thread).
  void show(const QString& title, const QString& body);
  // A notification of a page of the window's profile (main thread).
  void present(std::unique_ptr<QWebEngineNotification> notification);

 private slots:
  void on_action_invoked(uint id, const QString& action);
  void on_notification_closed(uint id, uint reason);

 private:
  struct Shown;

  bool admit();
  // Runs `then` with whether the server reads the body as markup.
  void with_markup(std::function<void(bool)> then);
  void send(Shown* shown);
  void on_page_closed(Shown* shown);
  void close_on_desktop(Shown* shown);
  void forget(Shown* shown);
  Shown* find_id(uint id);
  WebWindow* window_for(const QUrl& origin) const;

  AppCore& core_;
  RateWindow rate_;
  std::optional<bool> markup_;
  std::vector<std::unique_ptr<Shown>> shown_;
};

// The application's one service, made on first use (main thread).
DesktopNotifications& desktop_notifications(AppCore& core);

}  // namespace host::detail
