// The freedesktop notification service on the session bus named by
// DBUS_SESSION_BUS_ADDRESS, for end-to-end tests.
//
// Every call it answers is printed on standard output as one JSON line:
//   {"call":"Notify","id":3,"replaces":0,"summary":"…","body":"…","actions":["default","Ouvrir"]}
//   {"call":"CloseNotification","id":3}
// and it prints {"ready":true} once it owns the name. Lines on standard input
// act as the desktop's user would:
//   click <id>     the user clicks the notification (ActionInvoked "default")
//   dismiss <id>   the user closes it (NotificationClosed, reason 2)
// Notify answers with a new id, or with the id it replaces when that one is
// still shown. It announces "body-markup" unless started with --plain.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSocketNotifier>
#include <cstdio>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");

void print(const QJsonObject& line) {
  std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class Server : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit Server(bool markup) : markup_(markup) {}

  void emit_signal(const QString& name, const QVariantList& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(PATH, SERVICE, name);
    signal.setArguments(arguments);
    QDBusConnection::sessionBus().send(signal);
  }

  void command(const QByteArray& line) {
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 2) return;
    const uint id = words[1].toUInt();
    if (words[0] == "click") {
      emit_signal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
    } else if (words[0] == "dismiss" && shown_.remove(id)) {
      emit_signal(QStringLiteral("NotificationClosed"), {id, uint(2)});
    }
  }

 public slots:
  QStringList GetCapabilities() {
    QStringList caps{QStringLiteral("actions"), QStringLiteral("body")};
    if (markup_) caps << QStringLiteral("body-markup");
    return caps;
  }

  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
    Q_UNUSED(app);
    Q_UNUSED(icon);
    Q_UNUSED(hints);
    Q_UNUSED(timeout);
    uint id = replaces;
    if (id == 0 || !shown_.contains(id)) id = ++last_;
    shown_.insert(id);
    print({{"call", "Notify"},
           {"id", qint64(id)},
           {"replaces", qint64(replaces)},
           {"summary", summary},
           {"body", body},
           {"actions", QJsonArray::fromStringList(actions)}});
    return id;
  }

  void CloseNotification(uint id) {
    print({{"call", "CloseNotification"}, {"id", qint64(id)}});
    if (shown_.remove(id)) emit_signal(QStringLiteral("NotificationClosed"), {id, uint(3)});
  }

  QString GetServerInformation(QString& vendor, QString& version, QString& protocol_version) {
    vendor = QStringLiteral("orva-tests");
    version = QStringLiteral("1");
    protocol_version = QStringLiteral("1.2");
    return QStringLiteral("orva-notification-server");
  }

 private:
  bool markup_;
  uint last_ = 0;
  QSet<uint> shown_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool markup = !app.arguments().contains(QStringLiteral("--plain"));
  Server server(markup);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.registerObject(PATH, &server, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(SERVICE)) {
    std::fprintf(stderr, "cannot own %s on the session bus\n", qPrintable(SERVICE));
    return 1;
  }
  print({{"ready", true}});
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    pending.append(buffer, n);
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
      server.command(pending.left(end));
  });
  return app.exec();
}

#include "notification_server.moc"
