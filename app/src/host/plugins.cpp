#include "host/plugins.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/desktop_entry.h"
#include "host/desktop_notifications.h"
#include "host/detail.h"

namespace host {
namespace {

using detail::AppCore;

// The largest hand-over message a real command line can produce. Linux gives
// a program's arguments and environment together at most 6 MiB (3/4 of the
// 8 MiB stack limit, whatever the limit is raised to), and their JSON form
// takes at most 6 bytes per byte (\u001f for a control character), plus the
// working folder and the framing.
constexpr qsizetype MAX_COMMAND_LINE = 6 << 20;
constexpr qsizetype MAX_MESSAGE = 6 * MAX_COMMAND_LINE + (1 << 20);
// Connections to the running instance served at once; later ones wait in the
// socket's queue until one ends.
constexpr int MAX_CONNECTIONS = 8;
// The answers of the running instance.
constexpr char TAKEN[] = "ok\n";
constexpr char TOO_LARGE[] = "too large\n";

std::optional<std::vector<url::Url>> links_in(const std::vector<std::string>& schemes,
                                              const std::vector<std::string>& args) {
  std::vector<url::Url> links;
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto u = url::Url::parse(args[i]);
    if (!u) continue;
    if (std::find(schemes.begin(), schemes.end(), u->scheme()) != schemes.end()) links.push_back(*u);
  }
  if (links.empty()) return std::nullopt;
  return links;
}

void publish_link(AppHandle& app, const std::vector<std::string>& args) {
  auto& core = app.core();
  if (core.deep_link_schemes.empty() || args.size() != 2) return;
  auto link = links_in(core.deep_link_schemes, args);
  if (!link) return;
  {
    std::lock_guard lock(core.links_mutex);
    core.current_links = link;
  }
  app.emit_event(deep_link::NEW_URL_EVENT, nlohmann::json::array({link->front().href()}).dump());
}

void serve_connection(AppCore& core, QLocalSocket* socket) {
  auto buffer = std::make_shared<QByteArray>();
  auto end_connection = [socket] {
    socket->abort();
    socket->deleteLater();
  };
  QTimer::singleShot(10000, socket, end_connection);
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  auto read = [&core, socket, buffer, end_connection] {
    // One message per connection: whatever follows its line is ignored.
    if (buffer->endsWith('\n')) return;
    const qsizetype searched = buffer->size();
    buffer->append(socket->readAll());
    qsizetype end = buffer->indexOf('\n', searched);
    if (end < 0 && buffer->size() > MAX_MESSAGE) {
      socket->write(TOO_LARGE);
      socket->flush();
      end_connection();
      return;
    }
    if (end < 0) return;
    buffer->truncate(end + 1);
    auto message = nlohmann::json::parse(buffer->left(end).toStdString(), nullptr, false);
    socket->write(TAKEN);
    socket->flush();
    socket->disconnectFromServer();
    if (!message.is_object() || !message.contains("args") || !message["args"].is_array()) return;
    std::vector<std::string> args;
    for (const auto& a : message["args"])
      if (a.is_string()) args.push_back(a.get<std::string>());
    std::string cwd;
    if (auto it = message.find("cwd"); it != message.end() && it->is_string()) cwd = it->get<std::string>();
    AppHandle app = core.handle();
    publish_link(app, args);
    if (core.on_second_instance) core.on_second_instance(app, args, cwd);
  };
  QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
  // A connection that waited for its turn may already hold its message, and
  // its peer may have gone.
  if (socket->bytesAvailable() > 0) read();
  if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
}

std::string desktop_exec_quote(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Backslashes are escaped once more by the desktop entry's string encoding.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Sets `key=value` in the [Default Applications] group of a mimeapps.list
// text, keeping everything else.
std::string set_default_application(const std::string& text, const std::string& key,
                                    const std::string& value) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string group = "[Default Applications]";
  const std::string entry = key + "=" + value;
  std::size_t start = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == group) start = i;
  if (start == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(group);
    lines.push_back(entry);
  } else {
    std::size_t end = start + 1;
    while (end < lines.size() && !(lines[end].size() > 0 && lines[end][0] == '[')) ++end;
    bool replaced = false;
    for (std::size_t i = start + 1; i < end; ++i) {
      auto eq = lines[i].find('=');
      if (eq != std::string::npos && lines[i].substr(0, eq) == key) {
        if (!replaced)
          lines[i] = entry;
        else
          lines[i].clear();
        replaced = true;
      }
    }
    if (!replaced) lines.insert(lines.begin() + std::ptrdiff_t(start + 1), entry);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// This start's arguments and working folder as one line for the running
// instance.
QByteArray hand_over_message(const AppCore& core) {
  nlohmann::json message = {{"args", core.args}, {"cwd", QDir::currentPath().toStdString()}};
  return QByteArray::fromStdString(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                                   "\n");
}

enum class HandOver { taken, nobody, too_large };

// Sends the message to the instance listening on `name` and waits for it to
// take it; nobody when no instance listens there, it did not take the whole
// message, or it hung up unanswered.
HandOver hand_over(const QString& name, const QByteArray& message) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(2000)) return HandOver::nobody;
  socket.write(message);
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
  }
  if (socket.bytesToWrite() > 0) return HandOver::nobody;
  QByteArray answer;
  while (!answer.contains('\n') && socket.waitForReadyRead(5000)) answer += socket.readAll();
  answer += socket.readAll();
  if (answer.startsWith(TOO_LARGE)) return HandOver::too_large;
  if (answer.contains('\n')) return HandOver::taken;
  // Still connected: the instance has the message and is busy. Hung up
  // without an answer: it was ending, not handed over.
  return socket.state() == QLocalSocket::ConnectedState ? HandOver::taken : HandOver::nobody;
}

// Takes the instance socket's waiting connections while fewer than
// MAX_CONNECTIONS are being served.
void serve_waiting(AppCore& core, QLocalServer* server, const std::shared_ptr<int>& served) {
  while (*served < MAX_CONNECTIONS && server->hasPendingConnections()) {
    QLocalSocket* socket = server->nextPendingConnection();
    ++*served;
    QObject::connect(socket, &QObject::destroyed, server, [&core, server, served] {
      --*served;
      serve_waiting(core, server, served);
    });
    serve_connection(core, socket);
  }
}

}  // namespace

namespace plugins {

Plugin single_instance(SecondInstanceHandler on_second_instance) {
  return {"single-instance",
          [handler = std::move(on_second_instance)](AppHandle& app) -> std::expected<void, std::string> {
            auto& core = app.core();
            core.on_second_instance = handler;
            // The folder of the instance socket.
            auto dir = detail::runtime_dir(app.identifier());
            if (!dir) return std::unexpected(dir.error());
            const std::string path = *dir + "/" + app.identifier() + "-" + detail::user_name() + ".sock";
            const QString name = QString::fromStdString(path);
            // The instance holding this lock owns the socket. The lock goes
            // with its process, so a crashed instance leaves only files, which
            // the next holder replaces; two starts at once never both listen.
            int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock < 0) return std::unexpected("cannot open " + path + ".lock: " + std::strerror(errno));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            std::optional<QByteArray> message;
            while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
              // A running instance, or one still starting: hand it the
              // arguments as soon as it listens.
              if (!message) message = hand_over_message(core);
              const auto too_long = [&] {
                ::close(lock);
                return std::unexpected("the arguments of this start take " + std::to_string(message->size()) +
                                       " bytes to hand over, more than the " + std::to_string(MAX_MESSAGE) +
                                       " bytes the running instance takes");
              };
              if (message->size() > MAX_MESSAGE) return too_long();
              const HandOver handed = hand_over(name, *message);
              if (handed == HandOver::too_large) return too_long();
              if (handed == HandOver::taken) {
                std::fflush(nullptr);
                std::_Exit(0);
              }
              if (std::chrono::steady_clock::now() > deadline) {
                ::close(lock);
                return std::unexpected("another instance holds " + path + ".lock but does not answer");
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            QLocalServer::removeServer(name);
            auto* server = new QLocalServer();
            server->setSocketOptions(QLocalServer::UserAccessOption);
            if (!server->listen(name)) {
              std::string why = server->errorString().toStdString();
              delete server;
              ::close(lock);
              return std::unexpected("cannot listen on " + path + ": " + why);
            }
            QObject::connect(
                server, &QLocalServer::newConnection, server,
                [&core, server, served = std::make_shared<int>(0)] { serve_waiting(core, server, served); });
            core.instance_server = server;
            core.instance_lock = lock;
            return {};
          }};
}

Plugin deep_link() {
  return {"deep-link", [](AppHandle& app) -> std::expected<void, std::string> {
            auto& core = app.core();
            const auto& settings = core.ctx.config.plugins;
            if (settings.contains("deep-link")) {
              const auto& dl = settings["deep-link"];
              if (dl.contains("desktop") && dl["desktop"].contains("schemes") &&
                  dl["desktop"]["schemes"].is_array())
                for (const auto& s : dl["desktop"]["schemes"])
                  if (s.is_string()) core.deep_link_schemes.push_back(s.get<std::string>());
            }
            std::lock_guard lock(core.links_mutex);
            core.current_links = links_in(core.deep_link_schemes, core.args);
            return {};
          }};
}

Plugin notification() {
  return {"notification", [](AppHandle&) -> std::expected<void, std::string> { return {}; }};
}

Plugin updater() {
  return {"updater", [](AppHandle& app) -> std::expected<void, std::string> {
            auto& core = app.core();
            const auto& settings = core.ctx.config.plugins;
            if (!settings.contains("updater")) return std::unexpected(std::string("no updater settings"));
            const auto& u = settings["updater"];
            updater::Config config;
            if (u.contains("pubkey") && u["pubkey"].is_string())
              config.pubkey = u["pubkey"].get<std::string>();
            if (u.contains("endpoints") && u["endpoints"].is_array())
              for (const auto& e : u["endpoints"])
                if (e.is_string()) config.endpoints.push_back(e.get<std::string>());
            if (config.pubkey.empty()) return std::unexpected(std::string("the updater has no public key"));
            core.updater_config = std::move(config);
            return {};
          }};
}

}  // namespace plugins

namespace deep_link {

std::vector<std::string> schemes(AppHandle& app) { return app.core().deep_link_schemes; }

std::expected<void, std::string> register_all(AppHandle& app) {
  auto& core = app.core();
  if (core.deep_link_schemes.empty()) return {};
  auto data = detail::xdg_dir("XDG_DATA_HOME", ".local/share");
  auto config = detail::xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!data || !config) return std::unexpected(std::string("no home folder"));
  std::string exe = QCoreApplication::applicationFilePath().toStdString();
  if (exe.empty()) return std::unexpected(std::string("the program's own path is unknown"));
  std::string desktop_name = detail::desktop_file_name(app.identifier());
  std::string mime_types;
  for (const auto& s : core.deep_link_schemes) mime_types += "x-scheme-handler/" + s + ";";
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + app.product_name() +
                      "\nExec=" + desktop_exec_quote(exe) +
                      " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime_types + "\n";
  // Docks show the windows, and the badge, under this entry.
  if (auto icon = detail::install_app_icon(core, *data)) entry += "Icon=" + *icon + "\n";
  entry += "StartupWMClass=" + detail::window_class(app.identifier()) + "\n";
  auto desktop_path = std::filesystem::path(*data) / "applications" / desktop_name;
  if (auto r = detail::write_file(desktop_path, entry); !r) return r;
  auto list_path = std::filesystem::path(*config) / "mimeapps.list";
  std::string text;
  {
    std::ifstream in(list_path, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const auto& s : core.deep_link_schemes)
    text = set_default_application(text, "x-scheme-handler/" + s, desktop_name);
  return detail::write_file(list_path, text);
}

std::expected<std::optional<std::vector<url::Url>>, std::string> get_current(AppHandle& app) {
  auto& core = app.core();
  std::lock_guard lock(core.links_mutex);
  return core.current_links;
}

}  // namespace deep_link

namespace notification {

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

}  // namespace notification

namespace updater {

std::expected<Config, std::string> config(AppHandle& app) {
  auto& core = app.core();
  if (!core.updater_config) return std::unexpected(std::string("the updater plug-in is not registered"));
  return *core.updater_config;
}

}  // namespace updater
}  // namespace host
