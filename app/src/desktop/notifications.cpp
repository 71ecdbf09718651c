#include "desktop/notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QTimer>
#include <QWebEngineNotification>
#include <algorithm>

#include "host/detail.h"
#include "host/plugins.h"
#include "host/web_window.h"
#include "page/prompts.h"
#include "page/text_bounds.h"

namespace host::detail {

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
// The action a notification server reports when the notification itself is
// clicked; servers show no button for it.
const QString DEFAULT_ACTION = QStringLiteral("default");
const QString OPEN_LABEL = QStringLiteral("Ouvrir");
// NotificationClosed's reason when CloseNotification closed it.
constexpr uint CLOSED_BY_CALL = 3;
// The engine closes a page's notification before it shows the one with the
// same tag that replaces it: a notification closed by its page stays on the
// desktop this long, so that its successor takes its place there.
constexpr int REPLACEMENT_WAIT_MS = 250;

std::optional<url::Origin> origin_of(const QUrl& address) {
  auto parsed = to_url(address);
  if (!parsed) return std::nullopt;
  url::Origin origin = parsed->origin();
  if (origin.opaque) return std::nullopt;
  return origin;
}

}  // namespace

struct DesktopNotifications::Shown {
  std::unique_ptr<QWebEngineNotification> page;
  QString tag;
  QUrl origin;
  QPointer<WebWindow> window;
  QString title;
  QString body;
  uint id = 0;           // the server's, once it has answered
  bool sending = false;  // a Notify call is on its way
  bool resend = false;   // newer content waits for its answer
  bool closing = false;  // to be taken off once the answer has come
  bool page_closed = false;
};

DesktopNotifications::DesktopNotifications(AppCore& core)
    : QObject(qApp), core_(core), rate_(NOTIFICATIONS_PER_MINUTE, std::chrono::minutes(1)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Only the owner of the service's name is listened to.
  bus.connect(SERVICE, PATH, SERVICE, QStringLiteral("ActionInvoked"), this,
              SLOT(on_action_invoked(uint, QString)));
  bus.connect(SERVICE, PATH, SERVICE, QStringLiteral("NotificationClosed"), this,
              SLOT(on_notification_closed(uint, uint)));
}

DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::admit() { return rate_.admit(RateWindow::Clock::now()); }

void DesktopNotifications::with_markup(std::function<void(bool)> then) {
  // Servers that announce "body-markup" read the body as markup: for them it
  // is escaped, so that it shows as written. A server that does not answer is
  // taken to read markup, as most do; an answer is kept for the run.
  if (markup_) return then(*markup_);
  QDBusMessage capabilities =
      QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("GetCapabilities"));
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(capabilities, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, then = std::move(then)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QStringList> reply = *w;
            if (reply.isError()) return then(true);
            markup_ = reply.value().contains(QStringLiteral("body-markup"));
            then(*markup_);
          });
}

namespace {

QDBusMessage notify_call(const QString& product, uint replaces, const QString& title, const QString& body,
                         bool markup, const QStringList& actions) {
  QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("Notify"));
  call << product << replaces << QString() << title
       << (markup ? QString::fromStdString(notification::body_markup_escaped(body.toStdString())) : body)
       << actions << QVariantMap() << int(-1);
  return call;
}

}  // namespace

void DesktopNotifications::show(const QString& title, const QString& body) {
  if (!QDBusConnection::sessionBus().isConnected() || !admit()) return;
  with_markup([product = QString::fromStdString(core_.ctx.config.product_name),
               title = shortened(title, NOTIFICATION_TITLE_LIMIT),
               body = shortened(body, NOTIFICATION_BODY_LIMIT)](bool markup) {
    QDBusConnection::sessionBus().send(notify_call(product, 0, title, body, markup, {}));
  });
}

void DesktopNotifications::present(std::unique_ptr<QWebEngineNotification> notification) {
  if (!notification || !QDBusConnection::sessionBus().isConnected()) return;
  const QString tag = notification->tag();
  const QUrl origin = notification->origin();
  // A notification names its site; one without a site to name is not shown.
  const auto site = origin_of(origin);
  if (!site) return;
  Shown* same = nullptr;
  if (!tag.isEmpty()) {
    // One already being taken off is left to go; the new one is shown apart.
    for (auto& s : shown_)
      if (s->page && !s->closing && s->tag == tag && s->origin == origin) same = s.get();
  }
  if (!admit()) {
    // The page's notification of that tag is gone: so is its desktop copy.
    if (same) close_on_desktop(same);
    return;
  }
  Shown* shown = same;
  if (!shown) {
    auto fresh = std::make_unique<Shown>();
    fresh->tag = tag;
    fresh->origin = origin;
    fresh->window = window_for(origin);
    shown = fresh.get();
    shown_.push_back(std::move(fresh));
    if (shown_.size() > MAX_PAGE_NOTIFICATIONS) close_on_desktop(shown_.front().get());
  }
  // Only the first characters are ever read: a text of any size costs no more.
  shown->title = shortened(notification->title(), NOTIFICATION_TITLE_LIMIT);
  const QByteArray body = shortened(notification->message(), NOTIFICATION_BODY_LIMIT).toUtf8();
  shown->body = QString::fromStdString(
      page_notification_body(site_label(*site), {body.constData(), std::size_t(body.size())}));
  shown->page = std::move(notification);
  shown->page_closed = false;
  connect(shown->page.get(), &QWebEngineNotification::closed, this, [this, shown] { on_page_closed(shown); });
  send(shown);
  shown->page->show();
}

void DesktopNotifications::send(Shown* shown) {
  if (shown->sending) {
    shown->resend = true;
    return;
  }
  shown->sending = true;
  with_markup([this, shown](bool markup) {
    if (!std::any_of(shown_.begin(), shown_.end(), [shown](const auto& s) { return s.get() == shown; }))
      return;
    QDBusMessage call = notify_call(QString::fromStdString(core_.ctx.config.product_name), shown->id,
                                    shown->title, shown->body, markup, {DEFAULT_ACTION, OPEN_LABEL});
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, shown](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      const QDBusPendingReply<uint> reply = *w;
      if (!std::any_of(shown_.begin(), shown_.end(), [shown](const auto& s) { return s.get() == shown; }))
        return;
      shown->sending = false;
      if (reply.isError()) {
        // No server, or it refused: nothing is on the desktop to follow.
        if (!shown->id) forget(shown);
        return;
      }
      shown->id = reply.value();
      if (shown->closing) {
        close_on_desktop(shown);
      } else if (shown->resend) {
        shown->resend = false;
        send(shown);
      }
    });
  });
}

void DesktopNotifications::on_page_closed(Shown* shown) {
  shown->page_closed = true;
  QTimer::singleShot(REPLACEMENT_WAIT_MS, this, [this, shown] {
    if (!std::any_of(shown_.begin(), shown_.end(), [shown](const auto& s) { return s.get() == shown; }))
      return;
    if (shown->page_closed) close_on_desktop(shown);
  });
}

void DesktopNotifications::close_on_desktop(Shown* shown) {
  if (shown->sending) {
    shown->closing = true;
    return;
  }
  if (shown->id) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("CloseNotification"));
    call << shown->id;
    QDBusConnection::sessionBus().send(call);
  }
  forget(shown);
}

void DesktopNotifications::forget(Shown* shown) {
  std::erase_if(shown_, [shown](const auto& s) { return s.get() == shown; });
}

DesktopNotifications::Shown* DesktopNotifications::find_id(uint id) {
  if (id == 0) return nullptr;
  for (auto& s : shown_)
    if (s->id == id) return s.get();
  return nullptr;
}

WebWindow* DesktopNotifications::window_for(const QUrl& origin) const {
  // The engine does not say which page made a notification. It is the page
  // of a window showing the notification's origin: the active one, else the
  // one used last, else the first opened.
  const auto wanted = origin_of(origin);
  if (!wanted) return nullptr;
  WebWindow* chosen = nullptr;
  for (WebWindow* w : core_.windows) {
    if (w->detached || origin_of(w->current_address()) != wanted) continue;
    if (w->isActiveWindow()) return w;
    if (!chosen || w->activated > chosen->activated) chosen = w;
  }
  return chosen;
}

void DesktopNotifications::on_action_invoked(uint id, const QString& action) {
  if (action != DEFAULT_ACTION) return;
  Shown* shown = find_id(id);
  if (!shown || !shown->page || shown->page_closed) return;
  if (WebWindow* w = shown->window; w && !w->detached) {
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
  }
  shown->page->click();
}

void DesktopNotifications::on_notification_closed(uint id, uint reason) {
  Shown* shown = find_id(id);
  if (!shown) return;
  // Dismissed by the user or expired: the page hears of it. A notification
  // taken off by a call (ours) is already settled.
  std::unique_ptr<QWebEngineNotification> page = std::move(shown->page);
  forget(shown);
  if (page && reason != CLOSED_BY_CALL) {
    page->disconnect(this);
    page->close();
  }
}

DesktopNotifications& desktop_notifications(AppCore& core) {
  static QPointer<DesktopNotifications> service;
  if (!service) service = new DesktopNotifications(core);
  return *service;
}

}  // namespace host::detail

namespace host::notification {

std::string body_markup_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::expected<void, std::string> show(AppHandle& app, const std::string& title, const std::string& body) {
  if (!QDBusConnection::sessionBus().isConnected()) return std::unexpected(std::string("no session bus"));
  detail::post_to_main([app, title = QString::fromStdString(title), body = QString::fromStdString(body)] {
    detail::desktop_notifications(app.core()).show(title, body);
  });
  return {};
}

}  // namespace host::notification
