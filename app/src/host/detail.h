// Internals shared by the source files of the Qt side (host/, desktop/, page/:
// the one library orva_host); not for use outside it.
#pragma once

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "context/app_context.h"
#include "host/app.h"
#include "host/plugins.h"

class QWebEngineProfile;
class QWebEngineDownloadRequest;
class QLocalServer;

namespace host::detail {

class WebWindow;
struct DownloadInProgress;

// A fixed set of worker threads running detached tasks in order of arrival. A
// task that throws is reported on the standard error and dropped.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned count);
  void post(std::function<void()> task);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

struct Listener {
  std::string name;
  std::shared_ptr<EventHandler> handler;
};

struct AppCore {
  context::AppContext ctx;
  std::vector<std::string> args;

  // Typed state.
  std::shared_mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  // Events.
  std::mutex events_mutex;
  std::vector<Listener> listeners;

  // Handlers given to the builder.
  Menu menu;
  MenuEventHandler on_menu_event;
  InvokeHandler invoke_handler;
  SetupHook setup;

  // Main thread only: the windows in order of creation, and the profile that
  // all their pages share (created with the first window).
  std::vector<WebWindow*> windows;
  std::uint64_t next_window_id = 1;
  QWebEngineProfile* profile = nullptr;
  // The count last sent to the launcher entry (desktop/badge.cpp); none before
  // the first.
  std::optional<std::optional<std::int64_t>> badge_sent;
  // The downloads that have not ended, by the engine's id (page/download_tracking.cpp).
  std::unordered_map<quint32, std::shared_ptr<DownloadInProgress>> downloads;
  bool restart_requested = false;
  // The program's file, found at start: an update may replace it while the
  // program runs, and the running program's own link then names a deleted
  // file.
  std::string executable;

  WorkerPool* pool = nullptr;  // lives until the process ends

  // Plug-ins.
  std::vector<std::string> deep_link_schemes;
  std::mutex links_mutex;
  std::optional<std::vector<url::Url>> current_links;
  plugins::SecondInstanceHandler on_second_instance;
  QLocalServer* instance_server = nullptr;
  int instance_lock = -1;  // the single-instance lock file, held while it is open

  AppHandle handle();
  std::weak_ptr<AppCore> self;
};

bool on_main_thread();

// The one application of this process (set when it is built).
AppCore* current_core();
void set_current_core(AppCore* core);

// Serves the built-in files on the local scheme for this profile.
void install_local_scheme(AppCore& core, QWebEngineProfile& profile);

// The toolkit's reason for a start that cannot go on (its first message,
// e.g. "could not connect to display :9"), as the application says it.
std::string toolkit_start_reason(std::string_view message);

// Posts f to the main thread without waiting. Nothing in the application
// waits for the main thread: a worker that needs a window's answer runs that
// part of its work on the main thread instead.
void post_to_main(std::function<void()> f);

// The answer of a window query made on another thread than the main one.
inline constexpr std::string_view OFF_MAIN_THREAD = "Les fenêtres ne répondent que sur le fil principal.";
// The answer of a window call before the application has started.
inline constexpr std::string_view NOT_STARTED = "L’application n’a pas encore démarré.";

// Window registry (main thread).
WebWindow* find_window(AppCore& core, std::uint64_t id);
WebWindow* find_window(AppCore& core, std::string_view label);
std::expected<Window, std::string> create_window(AppCore& core, WindowOptions options);
void destroy_all_windows(AppCore& core);
// The one web profile of the application's windows.
QWebEngineProfile* profile(AppCore& core);
// The languages every page of the profile is told the user reads, in order.
inline constexpr char ACCEPT_LANGUAGE[] = "fr-FR,fr";

// A download request of the engine, for any page of the profile (page/download_tracking.cpp).
void on_download_requested(AppCore& core, QWebEngineDownloadRequest* download);

// Bridge.
std::string bridge_page_api_script();
std::vector<std::string> plugin_page_api_scripts();

// Menu bar of a window (main thread).
void install_menu_bar(AppCore& core, WebWindow& window);

// The XDG base folders.
std::optional<std::string> home_dir();
std::optional<std::string> xdg_dir(const char* variable, const char* fallback_under_home);
std::string user_name();

// The identifier of the application from the context.
std::string app_identifier(const AppCore& core);

// The URL schemes of the context's "deep-link" settings (plugins.cpp).
std::vector<std::string> configured_schemes(const AppCore& core);

// The user's runtime folder (XDG_RUNTIME_DIR), else a folder named after the
// identifier in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache),
// owned by the user and that only the user may enter. The error is a sentence
// for the user.
std::expected<std::string, std::string> runtime_dir(const std::string& identifier);

// Before the toolkit starts: no start-up report of the web engine, and a
// runtime folder for the toolkit when the environment names none.
void quiet_start(const std::string& identifier);

}  // namespace host::detail
