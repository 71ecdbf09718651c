/*
 * Builds, runs and tears down the toolkit side of the application. AppBuilder only collects parts;
 * build registers the local scheme, creates the toolkit application once with its start-up
 * messages held back, sets the language, then fills a new AppCore (made the current core) with
 * arguments, icon, handlers, worker pool, states and menu, and runs each plug-in's initialize.
 * App::run runs the setup hook on the first turn of the event loop, and after the loop drops
 * queued calls, destroys windows, ends the single instance, deletes the profile and may start a
 * new process. AppHandle is the way any thread reaches the core: states under a shared mutex,
 * listeners under a mutex, windows only from the main thread.
 */
#include "host/app.h"

#include <cxxabi.h>
#include <pwd.h>
#include <unistd.h>

#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "desktop/desktop_entry.h"
#include "desktop/single_instance.h"
#include "host/detail.h"
#include "host/local_origin.h"
#include "host/web_window.h"
#include "process/process.h"

namespace host {
namespace detail {

[[noreturn]] void fatal_missing_state(const std::type_info& type) {
  // The demangled name is printed when demangling succeeds, else the raw mangled name; _Exit then
  // ends the process at once, running no destructors or exit handlers.
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::fprintf(stderr,
               "État partagé non enregistré pour le type « %s » : il doit l’être avec manage() avant d’être "
               "cherché.\n",
               status == 0 && name ? name : type.name());
  std::fflush(stderr);
  std::_Exit(1);
}

namespace {
// Points at the core without owning it; atomic so that any thread may read it while build sets it.
std::atomic<AppCore*> g_core{nullptr};
}
AppCore* current_core() { return g_core.load(); }
void set_current_core(AppCore* core) { g_core.store(core); }

// False before the toolkit application exists, and on every worker thread.
bool on_main_thread() { return qApp && QThread::currentThread() == qApp->thread(); }

void post_to_main(std::function<void()> f) {
  if (!qApp) return;
  // Queued, so f runs on the main thread on a later turn of the event loop, even when called from
  // the main thread; without qApp it is dropped.
  QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

namespace {
void report_failed_task(const char* what) {
  std::fprintf(stderr, "Une tâche de fond a échoué : %s\n", what);
  std::fflush(stderr);
}
}  // namespace

WorkerPool::WorkerPool(unsigned count) {
  // The threads are detached and keep `this`, so the pool must outlive them; build sizes it as
  // max(4, hardware_concurrency), e.g. 4 threads on two cores or when the count is unknown (0).
  for (unsigned i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Notified after the lock is released, so the woken thread does not block on it straight away.
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wake-ups; tasks leave in the order posted, and each runs
      // outside the lock so other threads can take the next ones meanwhile.
      ready_.wait(lock, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // A task that fails ends alone: its thread goes on with the next one, and
    // the process with its windows.
    try {
      task();
    } catch (const std::exception& e) {
      report_failed_task(e.what());
    } catch (...) {
      report_failed_task("exception inconnue");
    }
  }
}

// self is the core's weak pointer to itself; once the core is gone the handle holds null.
AppHandle AppCore::handle() { return AppHandle(self.lock()); }

// Turns the toolkit's first start-up message into the French reason: "could not connect to display
// :9" gives the name ":9" after trimming spaces, hence "impossible de se connecter à l’écran :9".
std::string toolkit_start_reason(std::string_view message) {
  constexpr std::string_view no_display = "could not connect to display";
  if (message.starts_with(no_display)) {
    std::string_view name = message.substr(no_display.size());
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string reason = "impossible de se connecter à l’écran";
    // The display's name, as the environment gave it: a short one only.
    if (!name.empty() && name.size() <= 64 &&
        std::ranges::all_of(name, [](char c) { return c > ' ' && c < 0x7f; }))
      reason.append(1, ' ').append(name);
    return reason;
  }
  constexpr std::string_view plugin = "Could not load the Qt platform plugin";
  if (message.starts_with(plugin) ||
      message.find("no Qt platform plugin could be initialized") != message.npos)
    return "le module d’affichage de la bibliothèque graphique n’a pas pu être chargé";
  // Any other message gets the general sentence.
  return "la bibliothèque graphique n’a pas pu démarrer";
}

std::optional<std::string> home_dir() {
  // An empty HOME counts as unset, so the password database is asked next.
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::string> xdg_dir(const char* variable, const char* fallback_under_home) {
  // Only an absolute path is taken; an empty or relative value falls back under the home folder,
  // e.g. XDG_CONFIG_HOME unset and HOME=/home/u give "/home/u/.config".
  if (const char* v = std::getenv(variable); v && v[0] == '/') return std::string(v);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home + "/" + fallback_under_home;
}

std::string user_name() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  // Without a password entry the numeric user id stands as the name.
  return std::to_string(getuid());
}

std::string app_identifier(const AppCore& core) { return core.ctx.config.identifier; }

}  // namespace detail

using detail::AppCore;

bool AppHandle::add_state(std::type_index type, std::shared_ptr<void> value) const {
  std::unique_lock lock(core_->state_mutex);
  // False when the type already has a value; that value stays.
  return core_->states.emplace(type, std::move(value)).second;
}

void* AppHandle::find_state(std::type_index type) const {
  std::shared_lock lock(core_->state_mutex);
  auto it = core_->states.find(type);
  // The pointer stays owned by the map; readers share the lock, so several threads may look up at
  // once.
  return it == core_->states.end() ? nullptr : it->second.get();
}

std::expected<Window, std::string> AppHandle::build_window(WindowOptions options) const {
  // Off the main thread nothing is made and the OFF_MAIN_THREAD message is returned.
  if (!detail::on_main_thread()) return std::unexpected(std::string(detail::OFF_MAIN_THREAD));
  return detail::create_window(*core_, std::move(options));
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  // Off the main thread the answer is none, as if no window had that label.
  if (!detail::on_main_thread()) return std::nullopt;
  auto* w = detail::find_window(*core_, label);
  if (!w) return std::nullopt;
  return w->handle();
}

std::vector<Window> AppHandle::windows() const {
  std::vector<Window> out;
  // Off the main thread the list is empty.
  if (!detail::on_main_thread()) return out;
  for (auto* w : core_->windows) out.push_back(w->handle());
  return out;
}

void AppHandle::listen(std::string name, EventHandler handler) const {
  std::lock_guard lock(core_->events_mutex);
  // Held in a shared pointer so that emit_event can call it after letting go of the lock.
  core_->listeners.push_back({std::move(name), std::make_shared<EventHandler>(std::move(handler))});
}

void AppHandle::emit_event(std::string_view name, std::string payload_json) const {
  // Matching handlers are copied under the lock and called after it, so a handler may listen or
  // emit again without a deadlock; they run on the emitting thread, in the order registered, and a
  // listener added meanwhile misses this event.
  std::vector<std::shared_ptr<EventHandler>> targets;
  {
    std::lock_guard lock(core_->events_mutex);
    for (const auto& l : core_->listeners)
      if (l.name == name) targets.push_back(l.handler);
  }
  Event event{std::string(name), std::move(payload_json)};
  for (const auto& h : targets) (*h)(event);
}

void AppHandle::spawn(std::function<void()> task) const { core_->pool->post(std::move(task)); }

void AppHandle::run_on_main_thread(std::function<void()> task) const {
  detail::post_to_main(std::move(task));
}

void AppHandle::run_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> task) const {
  // The timer is started on the main thread, so the task runs there; the delay counts from when
  // the posted call runs, not from this call.
  detail::post_to_main(
      [delay, task = std::move(task)]() mutable { QTimer::singleShot(delay, qApp, std::move(task)); });
}

void AppHandle::restart() const {
  // The copy keeps the core alive until the posted call runs; exit(0) ends exec in App::run, which
  // then starts the new process.
  auto core = core_;
  detail::post_to_main([core] {
    core->restart_requested = true;
    QCoreApplication::exit(0);
  });
}

std::expected<std::filesystem::path, std::string> AppHandle::app_config_dir() const {
  auto base = detail::xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!base)
    return std::unexpected(
        std::string("aucun dossier personnel : le dossier de configuration est introuvable"));
  // The identifier is the last part of the path under the configuration base.
  return std::filesystem::path(*base) / identifier();
}

std::expected<std::filesystem::path, std::string> AppHandle::download_dir() const {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (dir.isEmpty()) return std::unexpected(std::string("no Downloads folder"));
  return std::filesystem::path(dir.toStdString());
}

std::string AppHandle::identifier() const { return core_->ctx.config.identifier; }
std::string AppHandle::product_name() const { return core_->ctx.config.product_name; }

int App::run() {
  AppCore& core = handle_.core();
  AppHandle handle = handle_;
  // Setup waits for the first turn of the loop; a failing setup prints its message and ends the
  // process with exit code 1.
  QTimer::singleShot(0, qApp, [handle]() mutable {
    auto& c = handle.core();
    if (!c.setup) return;
    auto r = c.setup(handle);
    if (!r) {
      std::fprintf(stderr, "Erreur pendant la mise en route de l’application : %s\n", r.error().c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  int code = qApp->exec();
  // Nothing queued for the loop runs any more.
  QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
  detail::destroy_all_windows(core);
  detail::end_single_instance(core);
  // The profile is deleted only after every window has been destroyed.
  if (core.profile) {
    delete core.profile;
    core.profile = nullptr;
  }
  // The new process gets the same arguments after the program name, and the application's own path
  // when known, else argv[0]; its outcome is not checked and the loop's exit code is returned
  // either way.
  if (core.restart_requested && !core.args.empty()) {
    std::vector<std::string> rest(core.args.begin() + 1, core.args.end());
    (void)process::start_detached(core.executable.empty() ? core.args[0] : core.executable, rest);
  }
  return code;
}

namespace {

// While the toolkit application is created: the toolkit ends the process when
// it finds no usable display, right after logging why. Its first message is
// the reason (e.g. "could not connect to display :9"). Its messages wait until
// the outcome is known: a start that fails says only the application's own
// sentence with that reason; one that succeeds passes them all on, in order.
std::function<void(const std::string&)> g_start_failure;
// The first line, trimmed, of the first message the toolkit logs while starting.
std::string g_start_reason;
QtMessageHandler g_previous_handler = nullptr;

struct HeldMessage {
  QtMsgType type;
  std::string file, function, category;
  int line;
  QString message;
};
std::vector<HeldMessage> g_held;

// Every non-fatal message is kept with its context copied into owned strings; a fatal one sends
// the application's sentence to the report, flushes every stream and ends with exit code 1 before
// the toolkit can.
void on_toolkit_start_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_start_reason.empty())
    g_start_reason = message.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
  if (type != QtFatalMsg) {
    g_held.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                      context.category ? context.category : "", context.line, message});
    return;
  }
  if (g_start_failure) g_start_failure(detail::toolkit_start_reason(g_start_reason));
  std::fflush(nullptr);
  std::_Exit(1);
}

void pass_held_messages() {
  // A moved-from vector is left in an unspecified state; clear makes it surely empty. Without a
  // previous handler the held messages are dropped.
  auto held = std::move(g_held);
  g_held.clear();
  if (!g_previous_handler) return;
  for (const auto& m : held) {
    // Empty file and function names go back to null, as the toolkit gave them.
    QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                               m.function.empty() ? nullptr : m.function.c_str(), m.category.c_str());
    g_previous_handler(m.type, context, m.message);
  }
}

// Before the web engine starts, which takes its own language (that of its
// error pages and other built-in texts) from the default locale. The
// toolkit's texts come from its translation catalogues; a system without them
// keeps the toolkit's own. The engine's menu texts (its context menu) come
// from the application's own catalogue, which the system lacks in French;
// installed last, it is the one asked first. Before any page is made: a page
// names its actions once.
void use_language(const QLocale& locale) {
  // Set before the web engine starts, since that is when it takes the language.
  QLocale::setDefault(locale);
  const QString system = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const std::pair<QString, QString> catalogues[] = {
      {QStringLiteral("qtbase"), system},
      {QStringLiteral("qtwebengine"), system},
      {QStringLiteral("engine"), QStringLiteral(":/translations")}};
  for (const auto& [catalogue, folder] : catalogues) {
    // Parented to qApp so it lives as long as the application; a catalogue that fails to load is
    // deleted and not installed.
    auto* translator = new QTranslator(qApp);
    if (translator->load(locale, catalogue, QStringLiteral("_"), folder))
      QCoreApplication::installTranslator(translator);
    else
      delete translator;
  }
}

void create_toolkit_application(int& argc, char** argv, std::function<void(const std::string&)> report) {
  g_start_failure = std::move(report);
  g_start_reason.clear();
  // Installed only while the toolkit application is being created; the previous handler comes back
  // right after and then gets the held messages in order.
  g_previous_handler = qInstallMessageHandler(on_toolkit_start_message);
  new QApplication(argc, argv);
  qInstallMessageHandler(g_previous_handler);
  g_start_failure = nullptr;
  pass_held_messages();
}

}  // namespace

// Holds what the builder collects until build moves it into the core.
struct AppBuilder::Parts {
  std::vector<Plugin> plugins;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
  MenuBuilder menu;
  MenuEventHandler on_menu_event;
  InvokeHandler invoke_handler;
  SetupHook setup;
  std::function<void(const std::string&)> on_unreturnable_failure;
  std::string language;
};

AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
void AppBuilder::add_state(std::type_index type, std::shared_ptr<void> value) {
  // Duplicates of a type are all kept here; in build the first one wins.
  parts_->states.emplace_back(type, std::move(value));
}
AppBuilder& AppBuilder::menu(MenuBuilder builder) {
  parts_->menu = std::move(builder);
  return *this;
}
AppBuilder& AppBuilder::on_menu_event(MenuEventHandler handler) {
  parts_->on_menu_event = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  parts_->invoke_handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_unreturnable_failure(std::function<void(const std::string&)> report) {
  parts_->on_unreturnable_failure = std::move(report);
  return *this;
}
AppBuilder& AppBuilder::language(std::string locale) {
  parts_->language = std::move(locale);
  return *this;
}

std::expected<App, std::string> AppBuilder::build(context::AppContext context, int& argc, char** argv) {
  // The scheme must be registered before the toolkit application exists; the flag makes it once
  // per process.
  static bool scheme_registered = false;
  if (!scheme_registered) {
    QWebEngineUrlScheme scheme(QByteArray(LOCAL_SCHEME.data(), LOCAL_SCHEME.size()));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    scheme_registered = true;
  }
  // When a toolkit application already exists, neither quiet_start nor the held-message handler is
  // used.
  if (!qApp) {
    detail::quiet_start(context.config.identifier);
    create_toolkit_application(argc, argv, parts_->on_unreturnable_failure);
  }
  if (!qApp) return std::unexpected(std::string("la boucle d’événements ne peut pas être créée"));
  // Closing the last window does not end the loop; only an exit call does.
  QApplication::setQuitOnLastWindowClosed(false);
  if (!parts_->language.empty()) use_language(QLocale(QString::fromStdString(parts_->language)));

  auto core = std::make_shared<AppCore>();
  core->self = core;
  detail::set_current_core(core.get());
  core->ctx = std::move(context);
  detail::set_window_class(core->ctx.config.identifier);
  for (int i = 0; i < argc; ++i) core->args.emplace_back(argv[i]);
  core->executable = QCoreApplication::applicationFilePath().toStdString();
  // Every size of the icon group when there is one, so that docks and task
  // switchers draw the size they need; else the default window icon alone.
  QIcon window_icon;
  // An image whose bytes do not match width × height × 4 is skipped, e.g. 16×16 needs 1024 bytes;
  // copy() gives the pixmap its own pixels, since this QImage only wraps icon.rgba.
  auto add_image = [&window_icon](const context::WindowIcon& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
      return;
    QImage image(icon.rgba.data(), int(icon.width), int(icon.height), int(icon.width) * 4,
                 QImage::Format_RGBA8888);
    window_icon.addPixmap(QPixmap::fromImage(image.copy()));
  };
  for (const auto& icon : core->ctx.window_icon_images) add_image(icon);
  if (window_icon.isNull() && core->ctx.default_window_icon) add_image(*core->ctx.default_window_icon);
  if (!window_icon.isNull()) QApplication::setWindowIcon(window_icon);
  core->on_menu_event = std::move(parts_->on_menu_event);
  core->invoke_handler = std::move(parts_->invoke_handler);
  core->setup = std::move(parts_->setup);
  // The pool is made before plug-ins run, so their initialize may spawn tasks.
  core->pool = new detail::WorkerPool(std::max(4u, std::thread::hardware_concurrency()));
  AppHandle handle(core);
  for (auto& [type, value] : parts_->states) {
    std::unique_lock lock(core->state_mutex);
    core->states.emplace(type, std::move(value));
  }
  // Every accelerator of the entries directly in the submenus is checked now, so a bad one fails
  // build instead of later.
  if (parts_->menu) {
    auto menu = parts_->menu(handle);
    if (!menu) return std::unexpected("menu : " + menu.error());
    for (const auto& sub : menu->submenus)
      for (const auto& entry : sub.entries)
        if (const auto* item = std::get_if<MenuItem>(&entry); item && item->accelerator) {
          auto acc = toolkit_accelerator(*item->accelerator);
          if (!acc) return std::unexpected("menu : " + acc.error());
        }
    core->menu = std::move(*menu);
  }
  // Plug-ins run in the order added; those without initialize are skipped and the first failure
  // ends build.
  for (auto& plugin : parts_->plugins) {
    if (!plugin.initialize) continue;
    auto r = plugin.initialize(handle);
    // Each plug-in says in its own words what stopped it.
    if (!r) return std::unexpected(r.error());
  }
  return App(handle);
}

}  // namespace host
