#include "desktop/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>

#include "files/atomic_file.h"
#include "host/detail.h"
#include "text/json_events.h"

namespace host::detail {
namespace {

// Links a later start hands to the running instance at most: a desktop opens
// one link per start, and a user naming links by hand names a few. More are
// dropped.
constexpr std::size_t MAX_LINKS = 8;
// The largest hand-over message. A later start sends only its program path,
// its links and its working folder: a few hundred bytes for a real link. A
// larger message is refused, and the later start says so.
constexpr qsizetype MAX_MESSAGE = 1 << 20;
// Connections to the running instance served at once. One more drops the
// oldest: a later start writes its whole message as soon as it is connected,
// so only a connection that says nothing, or says it slowly, loses its turn.
constexpr std::size_t MAX_CONNECTIONS = 64;
// The time a connection has to deliver its whole message.
constexpr int MESSAGE_DEADLINE_MS = 1500;
// The answers of the running instance.
constexpr char TAKEN[] = "ok\n";
constexpr char TOO_LARGE[] = "too large\n";

// Whether an argument of a later start is handed over as a link: it begins
// with a registered scheme and a colon, in any letter case. That holds for
// every link the running instance may open, and costs nothing to test.
bool names_a_scheme(const std::vector<std::string>& schemes, std::string_view arg) {
  const auto same_letters = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
  };
  for (const auto& s : schemes)
    if (arg.size() > s.size() && arg[s.size()] == ':' && same_letters(arg.substr(0, s.size()), s))
      return true;
  return false;
}

// The arguments handed over: the program path, then the first MAX_LINKS
// links, in their order. Nothing else of a command line is used by the
// running instance, however long it is.
std::vector<std::string> handed_arguments(const std::vector<std::string>& schemes,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  if (args.empty()) return kept;
  kept.push_back(args.front());
  for (std::size_t i = 1; i < args.size() && kept.size() <= MAX_LINKS; ++i)
    if (names_a_scheme(schemes, args[i])) kept.push_back(args[i]);
  return kept;
}

struct HandedOver {
  std::vector<std::string> args;
  std::string cwd;
};

// Reads a hand-over message, {"args": [texts], "cwd": text}, as it streams
// by: whatever its length, it keeps no more than handed_arguments would. The
// first text of "args" is the program path; values that are not texts are
// skipped, and a "cwd" that is not a text is taken as empty.
class HandOverReader : public text::JsonEventReader {
 public:
  explicit HandOverReader(const std::vector<std::string>& schemes) : schemes_(schemes) {}

  // The message, when it is an object whose "args" is an array.
  std::optional<HandedOver> result() {
    if (!object_ || args_ != Args::array) return std::nullopt;
    return std::move(message_);
  }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& text) override {
    if (depth_ == 2 && in_args_ &&
        (message_.args.empty() || (message_.args.size() <= MAX_LINKS && names_a_scheme(schemes_, text))))
      message_.args.push_back(std::move(text));
    else if (depth_ == 1 && key_ == Key::cwd)
      message_.cwd = std::move(text);
    value_of_key(false);
    return depth_ > 0;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name == "args" ? Key::args : name == "cwd" ? Key::cwd : Key::other;
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) object_ = true;
    not_a_folder();
    value_of_key(false);
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // A message that is not an object is not read any further.
    if (depth_ == 0) return false;
    not_a_folder();
    if (value_of_key(true)) in_args_ = true;
    ++depth_;
    return true;
  }

 private:
  enum class Key { other, args, cwd };
  enum class Args { unseen, array, other };

  bool scalar() {
    not_a_folder();
    value_of_key(false);
    return depth_ > 0;
  }
  void not_a_folder() {
    if (depth_ == 1 && key_ == Key::cwd) message_.cwd.clear();
  }
  // Notes the value of "args" at the top level (the first one counts); true
  // when this value is the array of arguments.
  bool value_of_key(bool array) {
    if (depth_ != 1 || key_ != Key::args || args_ != Args::unseen) return false;
    args_ = array ? Args::array : Args::other;
    return array;
  }
  bool close() override {
    if (--depth_ == 1) in_args_ = false;
    return true;
  }

  const std::vector<std::string>& schemes_;
  HandedOver message_;
  int depth_ = 0;
  bool object_ = false;
  bool in_args_ = false;
  Key key_ = Key::other;
  Args args_ = Args::unseen;
};

std::optional<HandedOver> read_hand_over(const std::vector<std::string>& schemes, const char* begin,
                                         const char* end) {
  HandOverReader reader(schemes);
  if (!nlohmann::json::sax_parse(begin, end, &reader)) return std::nullopt;
  return reader.result();
}

void serve_connection(AppCore& core, QLocalSocket* socket) {
  auto buffer = std::make_shared<QByteArray>();
  auto end_connection = [socket] {
    socket->abort();
    socket->deleteLater();
  };
  QTimer::singleShot(MESSAGE_DEADLINE_MS, socket, end_connection);
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  auto refused = std::make_shared<bool>(false);
  auto read = [&core, socket, buffer, refused] {
    // One message per connection: whatever follows its line, or follows the
    // refusal of a message too large, is read and dropped, so that the peer
    // still writing is not cut off before it has read the answer. The
    // connection's deadline ends it all the same.
    if (*refused || buffer->endsWith('\n')) {
      socket->skip(socket->bytesAvailable());
      return;
    }
    const qsizetype searched = buffer->size();
    buffer->append(socket->read(MAX_MESSAGE + 1 - searched));
    qsizetype end = buffer->indexOf('\n', searched);
    if (end < 0 && buffer->size() > MAX_MESSAGE) {
      socket->write(TOO_LARGE);
      socket->flush();
      *refused = true;
      buffer->clear();
      buffer->squeeze();
      socket->skip(socket->bytesAvailable());
      return;
    }
    if (end < 0) return;
    buffer->truncate(end + 1);
    socket->write(TAKEN);
    socket->flush();
    socket->disconnectFromServer();
    // At most a megabyte, read once, keeping at most MAX_LINKS links: the
    // links opened, not the message, are the work a later start gives.
    auto message = read_hand_over(configured_schemes(core), buffer->constData(), buffer->constData() + end);
    if (!message) return;
    AppHandle app = core.handle();
    if (core.on_second_instance) core.on_second_instance(app, message->args, message->cwd);
  };
  QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
  // The message may have arrived before the connection was taken, and its
  // peer may have gone.
  if (socket->bytesAvailable() > 0) read();
  if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
}

// This start's program path, links and working folder as one line for the
// running instance.
QByteArray hand_over_message(const AppCore& core) {
  nlohmann::json message = {{"args", handed_arguments(configured_schemes(core), core.args)},
                            {"cwd", QDir::currentPath().toStdString()}};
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

// The connections being served, oldest first.
using Served = std::deque<QPointer<QLocalSocket>>;

// Serves every waiting connection at once; beyond MAX_CONNECTIONS the oldest
// ones are dropped.
void serve_waiting(AppCore& core, QLocalServer* server, Served& served) {
  while (server->hasPendingConnections()) {
    QLocalSocket* socket = server->nextPendingConnection();
    std::erase_if(served, [](const QPointer<QLocalSocket>& s) { return s.isNull(); });
    while (served.size() >= MAX_CONNECTIONS) {
      if (QLocalSocket* oldest = served.front()) {
        oldest->abort();
        oldest->deleteLater();
      }
      served.pop_front();
    }
    served.emplace_back(socket);
    serve_connection(core, socket);
  }
}

// Why the instance socket cannot listen, in French.
std::string listen_failure(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::SocketAccessError:
      return "accès refusé";
    case QAbstractSocket::AddressInUseError:
      return "adresse déjà utilisée";
    case QAbstractSocket::SocketResourceError:
      return "ressources du système épuisées";
    case QAbstractSocket::HostNotFoundError:
      return "dossier introuvable";
    default:
      return "erreur du système";
  }
}

}  // namespace

std::expected<void, std::string> start_single_instance(AppCore& core) {
  // The folder of the instance socket.
  auto dir = runtime_dir(app_identifier(core));
  if (!dir) return std::unexpected(dir.error());
  const std::string path = *dir + "/" + app_identifier(core) + "-" + user_name() + ".sock";
  const QString name = QString::fromStdString(path);
  // The instance holding this lock owns the socket. The lock goes
  // with its process, so a crashed instance leaves only files, which
  // the next holder replaces; two starts at once never both listen.
  int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0)
    return std::unexpected("impossible d’ouvrir " + path + ".lock : " + files::system_reason(errno));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<QByteArray> message;
  while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    // A running instance, or one still starting: hand it the
    // arguments as soon as it listens.
    if (!message) message = hand_over_message(core);
    const auto too_long = [&] {
      ::close(lock);
      return std::unexpected("les arguments de ce démarrage font " + std::to_string(message->size()) +
                             " octets à transmettre, plus que les " + std::to_string(MAX_MESSAGE) +
                             " octets que l’instance déjà ouverte accepte");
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
      return std::unexpected("une autre instance tient " + path + ".lock mais ne répond pas");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  QLocalServer::removeServer(name);
  auto* server = new QLocalServer();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    const std::string why = listen_failure(server->serverError());
    delete server;
    ::close(lock);
    return std::unexpected("impossible d’attendre les démarrages suivants sur " + path + " : " + why);
  }
  QObject::connect(
      server, &QLocalServer::newConnection, server,
      [&core, server, served = std::make_shared<Served>()] { serve_waiting(core, server, *served); });
  core.instance_server = server;
  core.instance_lock = lock;
  return {};
}

void end_single_instance(AppCore& core) {
  if (core.instance_server) {
    core.instance_server->close();
    delete core.instance_server;
    core.instance_server = nullptr;
  }
  if (core.instance_lock >= 0) {
    ::close(core.instance_lock);
    core.instance_lock = -1;
  }
}

}  // namespace host::detail
