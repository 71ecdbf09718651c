#include "host/bridge.h"

#include <QFile>
#include <QObject>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <atomic>

#include "context/permissions.h"
#include "host/local_origin.h"
#include "host/web_window.h"

namespace host {
namespace detail {

// A call's answer to come. Every call gets one: a call whose every resolver
// has gone unanswered (a task that threw, a command that forgot it) is
// rejected then, so that the page's relay never waits for it.
struct PendingReply {
  std::uint64_t window_id = 0;
  int call_id = 0;
  std::string command;
  std::atomic<bool> answered{false};
  ~PendingReply();
};

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(AppCore& core, std::uint64_t window_id, QObject* parent)
      : QObject(parent), core_(core), window_id_(window_id) {}

 public slots:
  void invoke(int call_id, const QString& name, const QString& args);

 signals:
  void reply(int call_id, bool ok, const QString& payload);

 private:
  AppCore& core_;
  std::uint64_t window_id_;
};

void send_reply(QObject* bridge, int call_id, bool ok, const QString& payload) {
  if (auto* b = qobject_cast<Bridge*>(bridge)) emit b->reply(call_id, ok, payload);
}

namespace {

// The script world that holds the web channel and the relay below. Page
// scripts live in the main world and never see it: whatever they hand the
// bridge passes the relay's checks before it leaves the page's own process.
constexpr quint32 BRIDGE_WORLD = QWebEngineScript::UserWorld;

// The DOM events between the page's bridge object and the relay; their
// details are JSON texts.
constexpr char CALL_EVENT[] = "__orva_meralt_call";
constexpr char REPLY_EVENT[] = "__orva_meralt_reply";

std::string too_long_name() {
  return "Commande introuvable : son nom dépasse " + std::to_string(MAX_COMMAND_NAME) + " caractères.";
}

std::string too_large_args(std::string_view command) {
  return "Arguments invalides pour la commande « " + std::string(command) + " » : ils dépassent " +
         std::to_string(MAX_ARGS_BYTES) + " octets.";
}

std::string unknown_command(std::string_view command) {
  return "Commande « " + std::string(command) + " » introuvable.";
}

// A text as a JavaScript string literal.
std::string js_text(const std::string& text) { return nlohmann::json(text).dump(); }

void deliver(std::uint64_t window_id, int call_id, bool ok, std::string payload) {
  auto send = [window_id, call_id, ok, payload = std::move(payload)] {
    AppCore* core = current_core();
    if (!core) return;
    WebWindow* w = find_window(*core, window_id);
    if (!w || w->detached) return;
    send_reply(w->bridge(), call_id, ok, QString::fromStdString(payload));
  };
  if (on_main_thread())
    send();
  else
    post_to_main(std::move(send));
}

}  // namespace

PendingReply::~PendingReply() {
  if (!answered.exchange(true))
    deliver(window_id, call_id, false, "La commande « " + command + " » a échoué.");
}

namespace {

// The framework's own commands that the grant may admit.
void answer_framework_command(AppCore& core, WebWindow& window, const std::string& key,
                              const Resolver& resolver) {
  if (key == "plugin:app|name") return resolver.resolve(nlohmann::json(core.ctx.config.product_name));
  if (key == "plugin:app|version") return resolver.resolve(nlohmann::json(core.ctx.config.version));
  if (key == "plugin:app|identifier") return resolver.resolve(nlohmann::json(core.ctx.config.identifier));
  if (key == "plugin:window|title")
    return resolver.resolve(nlohmann::json(window.windowTitle().toStdString()));
  resolver.reject("La commande « " + key + " » n’est pas disponible dans cette application.");
}

}  // namespace

void Bridge::invoke(int call_id, const QString& name, const QString& args) {
  WebWindow* window = find_window(core_, window_id_);
  if (!window || window->detached) return;
  auto reply = std::make_shared<PendingReply>();
  reply->window_id = window_id_;
  reply->call_id = call_id;
  Resolver resolver(reply);
  // A name longer than any command's is no command; it is not echoed back.
  if (std::size_t(name.size()) > MAX_COMMAND_NAME) return resolver.reject(too_long_name());
  std::string command = name.toStdString();
  reply->command = command;
  std::optional<url::Url> address = to_url(window->view()->url());
  // The arguments stay as the page sent them until the caller has been let
  // through; text longer than the limit is not even copied. A UTF-16 text
  // never takes fewer UTF-8 bytes than it has units.
  std::optional<std::string> args_text;
  if (std::size_t(args.size()) <= MAX_ARGS_BYTES) args_text = args.toStdString();
  if (args_text && args_text->size() > MAX_ARGS_BYTES) args_text.reset();
  Invoke call{command, window->handle(), address, nlohmann::json::object(), resolver, std::move(args_text)};
  // The grant is asked first: a caller that holds no grant learns nothing
  // more than the refusal, whatever its arguments.
  if (command.starts_with("plugin:")) {
    bool local = address && is_local_origin(*address);
    if (!context::check_permission(core_.ctx.permissions, command, window->label(), local))
      return resolver.reject(acl_refusal(command));
    if (auto read = read_args(call); !read) return resolver.reject(read.error());
    return answer_framework_command(core_, *window, command, resolver);
  }
  if (!core_.invoke_handler) return resolver.reject(unknown_command(command));
  AppHandle app = core_.handle();
  bool handled = false;
  try {
    handled = core_.invoke_handler(app, call);
  } catch (const std::exception& e) {
    if (!resolver.answered()) resolver.reject("La commande « " + command + " » a échoué.");
    return;
  }
  if (!handled) resolver.reject(unknown_command(command));
}

namespace {

// Calls of a page on their way to the application at once. Every call costs
// the main thread its reading before the bridge sees it, and the engine
// delivers the calls of every page in the order they were sent: the relay
// holds the page's further calls until earlier ones are answered, so that no
// page, however many calls it makes, keeps those of the others waiting
// behind more than this many of its own.
constexpr int MAX_CALLS_ON_THEIR_WAY = 8;

// The relay, in BRIDGE_WORLD: takes the calls of the page's bridge object to
// the web channel, MAX_CALLS_ON_THEIR_WAY at a time, and its answers back. A
// call larger than any the bridge object sends (its checks can be bypassed by
// the page) is dropped here.
std::string bridge_relay_script() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  std::string channel_js;
  if (file.open(QIODevice::ReadOnly)) channel_js = file.readAll().toStdString();
  // A call's detail: [id, name, arguments], the arguments being JSON text,
  // each character of which JSON writes as at most two.
  const std::size_t limit = 2 * MAX_ARGS_BYTES + 6 * MAX_COMMAND_NAME + 64;
  return R"JS((function () {
'use strict';
)JS" + channel_js +
         R"JS(
var CALL = )JS" +
         js_text(CALL_EVENT) + ", REPLY = " + js_text(REPLY_EVENT) + ", LIMIT = " + std::to_string(limit) +
         ", ON_THEIR_WAY = " + std::to_string(MAX_CALLS_ON_THEIR_WAY) + R"JS(;
// The calls sent and not answered yet, by number; the calls held back.
var sent = new Set(), held = [];
function reply(id, ok, payload) {
  document.dispatchEvent(new CustomEvent(REPLY, { detail: JSON.stringify([id, ok, payload]) }));
}
var bridge = new Promise(function (resolve, reject) {
  if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel !== 'function') {
    reject('Le pont des commandes est indisponible.');
    return;
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var b = channel.objects.orvaBridge;
    b.reply.connect(function (id, ok, payload) {
      if (sent.delete(id)) send();
      reply(id, ok, payload);
    });
    resolve(b);
  });
});
function invoke(call) {
  sent.add(call[0]);
  bridge.then(function (b) { b.invoke(call[0], call[1], call[2]); },
              function (why) { sent.delete(call[0]); reply(call[0], false, String(why)); });
}
// A call numbered as one on its way is dropped: only calls made around the
// bridge object share a number.
function send() {
  while (sent.size < ON_THEIR_WAY && held.length) {
    var call = held.shift();
    if (!sent.has(call[0])) invoke(call);
  }
}
document.addEventListener(CALL, function (event) {
  var detail = event.detail;
  if (typeof detail !== 'string' || detail.length > LIMIT) return;
  var call;
  try { call = JSON.parse(detail); } catch (e) { return; }
  if (!Array.isArray(call) || call.length !== 3 || typeof call[0] !== 'number' ||
      typeof call[1] !== 'string' || typeof call[2] !== 'string') return;
  held.push(call);
  send();
});
})();
)JS";
}

}  // namespace

QObject* create_bridge(AppCore& core, WebWindow& window, QWebEnginePage& page) {
  static const QString relay = QString::fromStdString(bridge_relay_script());
  QWebEngineScript script;
  script.setName(QStringLiteral("bridge-relay"));
  script.setSourceCode(relay);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(BRIDGE_WORLD);
  script.setRunsOnSubFrames(false);
  page.scripts().insert(script);
  auto* bridge = new Bridge(core, window.id(), &page);
  auto* channel = new QWebChannel(&page);
  channel->registerObject(QStringLiteral("orvaBridge"), bridge);
  page.setWebChannel(channel, BRIDGE_WORLD);
  return bridge;
}

std::string bridge_page_api_script() {
  return R"JS((function () {
'use strict';
if (window.__ORVA_MERALT__) return;
var CALL = )JS" +
         js_text(CALL_EVENT) + ", REPLY = " + js_text(REPLY_EVENT) +
         ", MAX_ARGS = " + std::to_string(MAX_ARGS_BYTES) +
         ", MAX_NAME = " + std::to_string(MAX_COMMAND_NAME) +
         ", TOO_LONG_NAME = " + js_text(too_long_name()) +
         ", TOO_LARGE_ARGS = " + js_text(too_large_args("\x01")) + ", NOT_JSON = " +
         js_text("Arguments invalides pour la commande « \x01 » : ils ne s’écrivent pas en JSON.") +
         ", UNREADABLE_REPLY = " + js_text("Réponse illisible de l’application.") + R"JS(;
var pending = new Map();
// Call numbers start at a random point in each document, so that a late reply
// meant for the document this one replaced (a reload while a network command
// runs) does not settle one of this document's calls.
var nextId = 1 + Math.floor(Math.random() * 0x3fffffff);
document.addEventListener(REPLY, function (event) {
  var r;
  try { r = JSON.parse(event.detail); } catch (e) { return; }
  var p = pending.get(r[0]);
  if (!p) return;
  pending.delete(r[0]);
  if (!r[1]) { p.reject(r[2]); return; }
  var value;
  try { value = JSON.parse(r[2]); } catch (e) { p.reject(UNREADABLE_REPLY); return; }
  p.resolve(value);
});
function invoke(cmd, args) {
  var name = String(cmd);
  // A name longer than any command's is no command; it is not echoed back.
  if (name.length > MAX_NAME) return Promise.reject(TOO_LONG_NAME);
  var text;
  try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) {
    return Promise.reject(NOT_JSON.replace('\x01', function () { return name; }));
  }
  if (text === undefined) text = '{}';
  // Refused here as the application would refuse them, without the trip.
  if (text.length > MAX_ARGS) return Promise.reject(TOO_LARGE_ARGS.replace('\x01', function () { return name; }));
  return new Promise(function (resolve, reject) {
    var id = nextId++;
    pending.set(id, { resolve: resolve, reject: reject });
    document.dispatchEvent(new CustomEvent(CALL, { detail: JSON.stringify([id, name, text]) }));
  });
}
var api = {};
Object.defineProperty(api, 'core', { value: Object.freeze({ invoke: invoke }), enumerable: true });
Object.defineProperty(window, '__ORVA_MERALT__', { value: api, enumerable: false, writable: false, configurable: false });
// New windows are never handed to the page: the request reaches the
// application, and the caller gets no window, as when the engine refuses one.
var engineOpen = window.open;
window.open = function () { engineOpen.apply(window, arguments); return null; };
})();
)JS";
}

std::vector<std::string> plugin_page_api_scripts() {
  auto attach = [](const char* property, const char* body) {
    return std::string(R"JS((function () {
'use strict';
var api = window.__ORVA_MERALT__;
if (!api || !api.core) return;
var invoke = api.core.invoke;
Object.defineProperty(api, ')JS") +
           property + "', { value: Object.freeze(" + body +
           "), enumerable: true, writable: false, configurable: false });\n})();\n";
  };
  return {
      attach("deepLink",
             "{ getCurrent: function () { return invoke('plugin:deep-link|get_current', {}); },"
             " register: function (scheme) { return invoke('plugin:deep-link|register', { protocol: scheme "
             "}); },"
             " unregister: function (scheme) { return invoke('plugin:deep-link|unregister', { protocol: "
             "scheme }); },"
             " isRegistered: function (scheme) { return invoke('plugin:deep-link|is_registered', { protocol: "
             "scheme "
             "}); } }"),
      attach(
          "notification",
          "{ isPermissionGranted: function () { return invoke('plugin:notification|is_permission_granted', "
          "{}); },"
          " requestPermission: function () { return invoke('plugin:notification|request_permission', {}); },"
          " sendNotification: function (options) { return invoke('plugin:notification|notify', { options: "
          "typeof options === 'string' ? { title: options } : options }); } }"),
      attach("updater",
             "{ check: function (options) { return invoke('plugin:updater|check', options || {}); },"
             " download: function (options) { return invoke('plugin:updater|download', options || {}); },"
             " install: function (options) { return invoke('plugin:updater|install', options || {}); },"
             " downloadAndInstall: function (options) { return invoke('plugin:updater|download_and_install', "
             "options || {}); } }"),
  };
}

}  // namespace detail

void Resolver::resolve_json(std::string json_text) const {
  if (reply_->answered.exchange(true)) return;
  detail::deliver(reply_->window_id, reply_->call_id, true, std::move(json_text));
}

void Resolver::resolve(const nlohmann::json& value) const {
  resolve_json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Resolver::reject(std::string text) const {
  if (reply_->answered.exchange(true)) return;
  detail::deliver(reply_->window_id, reply_->call_id, false, std::move(text));
}

bool Resolver::answered() const { return reply_->answered.load(); }

namespace {

std::string arg_error(const Invoke& call, std::string_view key, const std::string& why) {
  return "Argument « " + std::string(key) + " » invalide pour la commande « " + call.command + " » : " + why +
         ".";
}

std::string missing_key(std::string_view key) {
  return "la clé obligatoire « " + std::string(key) + " » manque";
}

std::string wrong_type(const nlohmann::json& v, std::string_view expected) {
  const char* given = "un nombre";
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      given = "null";
      break;
    case nlohmann::json::value_t::boolean:
      given = "un booléen";
      break;
    case nlohmann::json::value_t::string:
      given = "un texte";
      break;
    case nlohmann::json::value_t::array:
      given = "un tableau";
      break;
    case nlohmann::json::value_t::object:
      given = "un objet";
      break;
    default:
      break;
  }
  return std::string(given) + " au lieu " + std::string(expected);
}

}  // namespace

std::expected<void, std::string> read_args(Invoke& call) {
  if (!call.args_text) return std::unexpected(detail::too_large_args(call.command));
  // Absent arguments, or arguments already read.
  if (call.args_text->empty()) return {};
  nlohmann::json parsed = nlohmann::json::parse(*call.args_text, nullptr, false);
  if (parsed.is_null()) parsed = nlohmann::json::object();
  if (parsed.is_discarded() || !parsed.is_object())
    return std::unexpected("Arguments invalides pour la commande « " + call.command +
                           " » : ils doivent former un objet JSON.");
  call.args = std::move(parsed);
  call.args_text->clear();
  return {};
}

std::expected<std::string, std::string> arg_text(const Invoke& call, std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end()) return std::unexpected(arg_error(call, key, missing_key(key)));
  if (!it->is_string()) return std::unexpected(arg_error(call, key, wrong_type(*it, "d’un texte")));
  return it->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> arg_optional_text(const Invoke& call,
                                                                         std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return std::unexpected(arg_error(call, key, wrong_type(*it, "d’un texte ou de null")));
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<bool, std::string> arg_bool(const Invoke& call, std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end()) return std::unexpected(arg_error(call, key, missing_key(key)));
  if (!it->is_boolean()) return std::unexpected(arg_error(call, key, wrong_type(*it, "d’un booléen")));
  return it->get<bool>();
}

std::string acl_refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::vector<std::string> page_api_scripts() {
  std::vector<std::string> scripts{detail::bridge_page_api_script()};
  for (auto& s : detail::plugin_page_api_scripts()) scripts.push_back(std::move(s));
  return scripts;
}

}  // namespace host

#include "bridge.moc"
