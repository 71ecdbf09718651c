#include "host/bridge.h"

#include <QFile>
#include <QObject>
#include <QWebChannel>
#include <QWebEngineScript>
#include <atomic>

#include "context/permissions.h"
#include "host/local_origin.h"
#include "host/web_window.h"

namespace host {
namespace detail {

struct PendingReply {
  std::uint64_t window_id = 0;
  int call_id = 0;
  std::atomic<bool> answered{false};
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

// The framework's own commands that the grant may admit.
void answer_framework_command(AppCore& core, WebWindow& window, const std::string& key,
                              const Resolver& resolver) {
  if (key == "plugin:app|name") return resolver.resolve(nlohmann::json(core.ctx.config.product_name));
  if (key == "plugin:app|version") return resolver.resolve(nlohmann::json(core.ctx.config.version));
  if (key == "plugin:app|identifier") return resolver.resolve(nlohmann::json(core.ctx.config.identifier));
  if (key == "plugin:window|title")
    return resolver.resolve(nlohmann::json(window.windowTitle().toStdString()));
  resolver.reject("command " + key + " is not available in this application");
}

}  // namespace

void Bridge::invoke(int call_id, const QString& name, const QString& args) {
  WebWindow* window = find_window(core_, window_id_);
  if (!window || window->detached) return;
  auto reply = std::make_shared<PendingReply>();
  reply->window_id = window_id_;
  reply->call_id = call_id;
  Resolver resolver(reply);
  std::string command = name.toStdString();
  std::optional<url::Url> address = to_url(window->view()->url());
  // The grant is asked first: a caller that holds no grant learns nothing
  // more than the refusal, whatever its arguments.
  const bool framework_command = command.starts_with("plugin:");
  if (framework_command) {
    bool local = address && is_local_origin(*address);
    if (!context::check_permission(core_.ctx.permissions, command, window->label(), local))
      return resolver.reject(acl_refusal(command));
  }
  nlohmann::json parsed = nlohmann::json::parse(args.toStdString(), nullptr, false);
  if (args.isEmpty() || parsed.is_null()) parsed = nlohmann::json::object();
  if (parsed.is_discarded() || !parsed.is_object())
    return resolver.reject("invalid args for command `" + command + "`: the arguments must be a JSON object");
  if (framework_command) return answer_framework_command(core_, *window, command, resolver);
  if (!core_.invoke_handler) return resolver.reject("command " + command + " not found");
  Invoke call{command, window->handle(), address, std::move(parsed), resolver};
  AppHandle app = core_.handle();
  bool handled = false;
  try {
    handled = core_.invoke_handler(app, call);
  } catch (const std::exception& e) {
    if (!resolver.answered()) resolver.reject(std::string("command ") + command + " failed: " + e.what());
    return;
  }
  if (!handled) resolver.reject("command " + command + " not found");
}

QObject* create_bridge(AppCore& core, WebWindow& window, QWebEnginePage& page) {
  auto* bridge = new Bridge(core, window.id(), &page);
  auto* channel = new QWebChannel(&page);
  channel->registerObject(QStringLiteral("orvaBridge"), bridge);
  page.setWebChannel(channel, QWebEngineScript::MainWorld);
  return bridge;
}

std::string bridge_page_api_script() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  std::string channel_js;
  if (file.open(QIODevice::ReadOnly)) channel_js = file.readAll().toStdString();
  // The channel library stays private to this function: only the bridge
  // object becomes visible to the page.
  return R"JS((function () {
'use strict';
if (window.__ORVA_MERALT__) return;
)JS" + channel_js +
         R"JS(
var pending = new Map();
// Call numbers start at a random point in each document, so that a late reply
// meant for the document this one replaced (a reload while a network command
// runs) does not settle one of this document's calls.
var nextId = 1 + Math.floor(Math.random() * 0x3fffffff);
var bridge = new Promise(function (resolve, reject) {
  if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel !== 'function') {
    reject('the command bridge is not available');
    return;
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var b = channel.objects.orvaBridge;
    b.reply.connect(function (id, ok, payload) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (!ok) { p.reject(payload); return; }
      var value;
      try { value = JSON.parse(payload); } catch (e) { p.reject(String(e)); return; }
      p.resolve(value);
    });
    resolve(b);
  });
});
function invoke(cmd, args) {
  var text;
  try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) { return Promise.reject(String(e)); }
  return bridge.then(function (b) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      b.invoke(id, String(cmd), text === undefined ? '{}' : text);
    });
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
  return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + why;
}

const char* type_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

}  // namespace

std::expected<std::string, std::string> arg_text(const Invoke& call, std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end())
    return std::unexpected(arg_error(call, key, "missing required key `" + std::string(key) + "`"));
  if (!it->is_string())
    return std::unexpected(
        arg_error(call, key, std::string("invalid type: ") + type_name(*it) + ", expected a string"));
  return it->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> arg_optional_text(const Invoke& call,
                                                                         std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return std::unexpected(
        arg_error(call, key, std::string("invalid type: ") + type_name(*it) + ", expected a string or null"));
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<bool, std::string> arg_bool(const Invoke& call, std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end())
    return std::unexpected(arg_error(call, key, "missing required key `" + std::string(key) + "`"));
  if (!it->is_boolean())
    return std::unexpected(
        arg_error(call, key, std::string("invalid type: ") + type_name(*it) + ", expected a boolean"));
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
