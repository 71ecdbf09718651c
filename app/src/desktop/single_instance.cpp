#include "desktop/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
#include <limits>
#include <list>
#include <optional>
#include <utility>
#include <vector>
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
// oldest one still writing its message, another program's before a later
// start's: a later start writes its whole message as soon as it is
// connected, so only a connection that says nothing, or says it slowly,
// loses its turn.
constexpr std::size_t MAX_CONNECTIONS = 64;
// The time a connection has to deliver its whole message.
constexpr int MESSAGE_DEADLINE_MS = 1500;
// What the instance reads of a connection at a time.
constexpr qint64 READ_CHUNK = 64 * 1024;
// Messages of other programs that came whole and wait for their turn; the
// messages of others are not read meanwhile. A later start of this program
// never waits behind them.
constexpr std::size_t MAX_WAITING = 8;
// The time a message's link takes before the next message is handed to the
// application: ten links a second, where a user opens links one at a time.
constexpr int HANDLE_INTERVAL_MS = 100;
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

// This start's program path, links and working folder as one line for the
// running instance.
QByteArray hand_over_message(const AppCore& core) {
  nlohmann::json message = {{"args", handed_arguments(configured_schemes(core), core.args)},
                            {"cwd", QDir::currentPath().toStdString()}};
  return QByteArray::fromStdString(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                                   "\n");
}

enum class HandOver { taken, nobody, too_large };

using Clock = std::chrono::steady_clock;

// Milliseconds to wait for one step: at most `step`, and never past the
// deadline.
int wait_ms(Clock::time_point deadline, int step) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<std::int64_t>(left, 0, step));
}

// Sends the message to the instance listening on `name` and waits for it to
// take it, never past the deadline; nobody when no instance listens there, it
// did not take the whole message, or it gave no answer. A message the
// instance has not answered is not taken: it drops the message once this
// connection has gone.
HandOver hand_over(const QString& name, const QByteArray& message, Clock::time_point deadline) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(wait_ms(deadline, 2000))) return HandOver::nobody;
  socket.write(message);
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(wait_ms(deadline, 5000))) {
  }
  if (socket.bytesToWrite() > 0) return HandOver::nobody;
  QByteArray answer;
  while (!answer.contains('\n') && socket.waitForReadyRead(wait_ms(deadline, 5000))) answer += socket.readAll();
  answer += socket.readAll();
  if (answer.startsWith(TOO_LARGE)) return HandOver::too_large;
  return answer.contains('\n') ? HandOver::taken : HandOver::nobody;
}

// The identity of a program file: its device and inode.
std::optional<std::pair<dev_t, ino_t>> program_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair(st.st_dev, st.st_ino);
}

// Whether the peer of a connection runs this very program: a later start, not
// another program of the user writing to the socket.
bool runs_this_program(const QLocalSocket& socket) {
  static const auto self = program_file("/proc/self/exe");
  ucred peer{};
  socklen_t size = sizeof peer;
  if (!self || ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.pid <= 0 || peer.uid != ::getuid())
    return false;
  return program_file("/proc/" + std::to_string(peer.pid) + "/exe") == self;
}

// The running instance's server. Reading a message is bounded (a megabyte,
// once), but what its links set off is not: each one navigates a window or
// shows the launcher, work for the web engine as well. So one message is
// handed to the application per turn, HANDLE_INTERVAL_MS apart for each of
// its links, and a message of another program is read only when it is next
// in line. The later starts of this program go first: no other program,
// however many messages it writes, holds up the start of a user.
class InstanceServer : public QLocalServer {
 public:
  explicit InstanceServer(AppCore& core) : core_(core) {
    setSocketOptions(QLocalServer::UserAccessOption);
    connect(this, &QLocalServer::newConnection, this, [this] { serve_waiting(); });
    turn_.setSingleShot(true);
    connect(&turn_, &QTimer::timeout, this, [this] { handle_one(); });
  }

 private:
  enum class State {
    writing,    // its message is on the way
    delivered,  // its whole message is here, waiting for its turn
    refused,    // its message was too large; what follows is dropped
  };
  struct Connection {
    QPointer<QLocalSocket> socket;  // none once the peer of a delivered message has gone
    QByteArray message;
    State state = State::writing;
    bool later_start = false;
    std::uint64_t delivered = 0;  // the order in which the messages came whole
  };
  using Connections = std::list<Connection>;

  Connections::iterator find(QLocalSocket* socket) {
    return std::find_if(connections_.begin(), connections_.end(),
                        [socket](const Connection& c) { return c.socket == socket; });
  }

  void drop(Connections::iterator it) {
    if (QLocalSocket* socket = it->socket) {
      socket->disconnect(this);
      socket->abort();
      socket->deleteLater();
    }
    connections_.erase(it);
  }

  // The oldest message of another program waiting for its turn.
  Connections::iterator next_delivered() {
    auto next = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
      if (it->state == State::delivered && (next == connections_.end() || it->delivered < next->delivered))
        next = it;
    return next;
  }

  // The oldest connection whose message has not come whole, another
  // program's first. There is always one beyond MAX_CONNECTIONS: at most
  // MAX_WAITING messages wait.
  Connections::iterator oldest_writing() {
    auto oldest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
      if (it->state != State::delivered && (oldest == connections_.end() || (oldest->later_start && !it->later_start)))
        oldest = it;
    return oldest;
  }

  // Takes every waiting connection; beyond MAX_CONNECTIONS the oldest one
  // still writing is dropped.
  void serve_waiting() {
    while (hasPendingConnections()) {
      QLocalSocket* socket = nextPendingConnection();
      if (connections_.size() >= MAX_CONNECTIONS)
        if (auto oldest = oldest_writing(); oldest != connections_.end()) drop(oldest);
      serve(socket);
    }
  }

  void serve(QLocalSocket* socket) {
    socket->setReadBufferSize(READ_CHUNK);
    connections_.push_back(Connection{socket, {}, State::writing, runs_this_program(*socket), 0});
    QTimer::singleShot(MESSAGE_DEADLINE_MS, socket, [this, socket] {
      if (auto it = find(socket); it != connections_.end() && it->state != State::delivered) drop(it);
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { gone(socket); });
    // The message may have arrived before the connection was taken, and its
    // peer may have gone.
    if (socket->bytesAvailable() > 0) read(socket);
    if (socket->state() == QLocalSocket::UnconnectedState) gone(socket);
  }

  // A peer gone before its message came whole has given up on it; a message
  // that came whole still has its turn.
  void gone(QLocalSocket* socket) {
    auto it = find(socket);
    if (it == connections_.end()) return;
    if (it->state != State::delivered) return drop(it);
    socket->disconnect(this);
    socket->deleteLater();
    it->socket = nullptr;
  }

  void read(QLocalSocket* socket) {
    auto it = find(socket);
    if (it == connections_.end()) return;
    // One message per connection: whatever follows its line, or follows the
    // refusal of a message too large, is read and dropped, so that the peer
    // still writing is not cut off before it has read the answer. The
    // connection's deadline ends it all the same.
    if (it->state != State::writing) {
      socket->skip(socket->bytesAvailable());
      return;
    }
    // Another program's message is read only while there is room for it
    // among those waiting; until then its bytes stay with the system, and
    // its writer waits.
    if (!it->later_start && waiting() >= MAX_WAITING) return;
    QByteArray& message = it->message;
    const qsizetype searched = message.size();
    const qint64 wanted = std::min<qint64>(socket->bytesAvailable(), MAX_MESSAGE + 1 - searched);
    message.resize(searched + wanted);
    message.resize(searched + std::max<qint64>(0, socket->read(message.data() + searched, wanted)));
    const qsizetype end = message.indexOf('\n', searched);
    if (end < 0 && message.size() > MAX_MESSAGE) {
      socket->write(TOO_LARGE);
      socket->flush();
      it->state = State::refused;
      message = QByteArray();
      socket->skip(socket->bytesAvailable());
      return;
    }
    if (end < 0) return;
    message.truncate(end);
    socket->skip(socket->bytesAvailable());
    if (it->later_start) return take(it, starts_);
    it->state = State::delivered;
    it->delivered = ++deliveries_;
    take_delivered();
  }

  // Answers the connection's message and ends the connection; the message is
  // read and its links wait in `queue`.
  void take(Connections::iterator it, std::deque<HandedOver>& queue) {
    const QByteArray message = std::move(it->message);
    if (QLocalSocket* socket = it->socket) {
      socket->disconnect(this);
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      socket->write(TAKEN);
      socket->flush();
      socket->disconnectFromServer();
      if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
    }
    connections_.erase(it);
    // At most a megabyte, read once, keeping at most MAX_LINKS links.
    if (auto handed = read_hand_over(configured_schemes(core_), message.constData(),
                                     message.constData() + message.size()))
      queue.push_back(std::move(*handed));
    schedule();
  }

  // Messages of other programs that came whole and wait for their turn.
  std::size_t waiting() const {
    return std::size_t(std::count_if(connections_.begin(), connections_.end(),
                                     [](const Connection& c) { return c.state == State::delivered; }));
  }

  // Takes the next message of another program once the links of the one
  // before it have all been handled, and reads on the messages of others
  // held back meanwhile.
  void take_delivered() {
    bool taken = false;
    while (others_.empty()) {
      auto next = next_delivered();
      if (next == connections_.end()) break;
      take(next, others_);
      taken = true;
    }
    if (!taken) return;
    std::vector<QPointer<QLocalSocket>> held;
    for (const Connection& c : connections_)
      if (c.state == State::writing && !c.later_start && c.socket && c.socket->bytesAvailable() > 0)
        held.push_back(c.socket);
    for (const auto& socket : held)
      if (socket && waiting() < MAX_WAITING) read(socket);
  }

  void schedule() {
    if (turn_.isActive() || (starts_.empty() && others_.empty())) return;
    turn_.start(wait_ms(next_turn_, std::numeric_limits<int>::max()));
  }

  // Hands the oldest message taken to the application, those of later starts
  // first. The next one waits HANDLE_INTERVAL_MS for each of its links.
  void handle_one() {
    std::deque<HandedOver>& queue = starts_.empty() ? others_ : starts_;
    if (queue.empty()) return;
    const HandedOver handed = std::move(queue.front());
    queue.pop_front();
    const std::size_t links = std::max<std::size_t>(handed.args.size(), 2) - 1;
    next_turn_ = Clock::now() + links * std::chrono::milliseconds(HANDLE_INTERVAL_MS);
    take_delivered();
    schedule();
    AppHandle app = core_.handle();
    if (core_.on_second_instance) core_.on_second_instance(app, handed.args, handed.cwd);
  }

  AppCore& core_;
  Connections connections_;  // oldest first
  std::uint64_t deliveries_ = 0;
  std::deque<HandedOver> starts_;  // messages of later starts taken, oldest first
  std::deque<HandedOver> others_;  // the message of another program taken, at most one
  Clock::time_point next_turn_;
  QTimer turn_;
};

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
  // The system takes socket paths of a bounded length.
  if (path.size() >= sizeof(sockaddr_un::sun_path))
    return std::unexpected("le chemin " + path + " est trop long pour le socket de l’instance (" +
                           std::to_string(path.size()) + " octets, " +
                           std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
                           " au plus) : définissez XDG_RUNTIME_DIR vers un dossier privé au chemin plus court");
  const QString name = QString::fromStdString(path);
  // The instance holding this lock owns the socket. The lock goes
  // with its process, so a crashed instance leaves only files, which
  // the next holder replaces; two starts at once never both listen.
  int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0)
    return std::unexpected("impossible d’ouvrir " + path + ".lock : " + files::system_reason(errno));
  const auto deadline = Clock::now() + std::chrono::seconds(10);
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
    const HandOver handed = hand_over(name, *message, deadline);
    if (handed == HandOver::too_large) return too_long();
    if (handed == HandOver::taken) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    if (wait_ms(deadline, 100) == 0) {
      ::close(lock);
      return std::unexpected("une autre instance tient " + path + ".lock mais ne répond pas");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms(deadline, 100)));
  }
  QLocalServer::removeServer(name);
  auto* server = new InstanceServer(core);
  if (!server->listen(name)) {
    const std::string why = listen_failure(server->serverError());
    delete server;
    ::close(lock);
    return std::unexpected("impossible d’attendre les démarrages suivants sur " + path + " : " + why);
  }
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
