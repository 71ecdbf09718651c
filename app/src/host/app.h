// The application: built from a builder (plug-ins, typed shared state, menu,
// command handler, start-up hook) and an application context, then run on the
// main thread's event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "host/bridge.h"
#include "host/menu.h"
#include "host/window.h"

namespace context {
struct AppContext;
}

namespace host {

class AppHandle;

namespace detail {
struct AppCore;
[[noreturn]] void fatal_missing_state(const std::type_info& type);
}  // namespace detail

// A plug-in: initialised once, in order of registration, while the
// application is built. An error stops the build.
struct Plugin {
  std::string name;
  std::function<std::expected<void, std::string>(AppHandle& app)> initialize;
};

// A named application event; the payload is JSON text.
struct Event {
  std::string name;
  std::string payload;
};

using EventHandler = std::function<void(const Event& event)>;

using MenuBuilder = std::function<std::expected<Menu, std::string>(AppHandle& app)>;
using MenuEventHandler = std::function<void(AppHandle& app, const std::string& id)>;
using SetupHook = std::function<std::expected<void, std::string>(AppHandle& app)>;

// The cloneable handle to the running application. Every member may be called
// from any thread, but the windows are the main thread's: no other thread
// ever waits for it (see window.h).
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Typed shared state, registered once: a second registration of the same
  // type is ignored and answers false.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return add_state(typeid(T), std::shared_ptr<void>(std::move(value)));
  }
  // The registered value of type T; a missing one ends the process with a
  // message naming the type.
  template <class T>
  T& state() const {
    auto* p = static_cast<T*>(find_state(typeid(T)));
    if (!p) detail::fatal_missing_state(typeid(T));
    return *p;
  }

  // Windows, on the main thread; from another thread a window is never
  // built (an error) or found (none, no window).
  std::expected<Window, std::string> build_window(WindowOptions options) const;
  std::optional<Window> get_window(std::string_view label) const;
  // Every window, in order of creation.
  std::vector<Window> windows() const;

  // Application events: listeners run synchronously on the emitting thread.
  void listen(std::string name, EventHandler handler) const;
  void emit_event(std::string_view name, std::string payload_json) const;

  // Runs a task on the fixed pool of worker threads; never waited for. The
  // pool is for work that may block (network, files, programs): window work
  // goes to the main thread, never behind it.
  void spawn(std::function<void()> task) const;
  // Runs a function on the main thread later, in order of the calls; returns
  // at once. How a task carries its window work to the main thread.
  void run_on_main_thread(std::function<void()> task) const;
  // The same, once `delay` has passed.
  void run_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> task) const;

  // Ends the event loop (and so the process), then starts the program again
  // with the same arguments once this instance has let go of its
  // single-instance lock; returns at once, the loop ends when control is back
  // in it.
  void restart() const;

  // The per-user configuration folder (XDG_CONFIG_HOME or ~/.config, joined
  // with the identifier); fails when no home can be found.
  std::expected<std::filesystem::path, std::string> app_config_dir() const;
  // The user's Downloads folder.
  std::expected<std::filesystem::path, std::string> download_dir() const;

  // From the application context.
  std::string identifier() const;
  std::string product_name() const;

  detail::AppCore& core() const { return *core_; }

 private:
  bool add_state(std::type_index type, std::shared_ptr<void> value) const;
  void* find_state(std::type_index type) const;

  std::shared_ptr<detail::AppCore> core_;
};

class App {
 public:
  explicit App(AppHandle handle) : handle_(std::move(handle)) {}
  AppHandle& handle() { return handle_; }
  // Runs the event loop; the start-up hook runs once the loop is ready. A
  // failing hook ends the process (exit code 1, message on stderr). Returns
  // the loop's exit code.
  int run();

 private:
  AppHandle handle_;
};

class AppBuilder {
 public:
  AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;
  ~AppBuilder();

  AppBuilder& plugin(Plugin plugin);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    add_state(typeid(T), std::shared_ptr<void>(std::move(value)));
    return *this;
  }
  AppBuilder& menu(MenuBuilder builder);
  AppBuilder& on_menu_event(MenuEventHandler handler);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHook hook);
  // Reports a failure of build() that the toolkit does not let return: it
  // cannot start without a usable display. The process then ends with exit
  // code 1, also when `report` returns.
  AppBuilder& on_unreturnable_failure(std::function<void(const std::string& description)> report);
  // The language of the application, e.g. "fr_FR": the toolkit's own dialogs
  // and buttons and the engine's own pages (errors) speak it where the system
  // has their translations, whatever the user's locale; dates and numbers
  // follow it. Unset: the user's locale.
  AppBuilder& language(std::string locale);

  // Registers the local scheme, creates the toolkit application, calls the
  // menu builder, then initialises the plug-ins in order. A later start of a
  // single-instance application ends inside this call (exit code 0).
  std::expected<App, std::string> build(context::AppContext context, int& argc, char** argv);

 private:
  void add_state(std::type_index type, std::shared_ptr<void> value);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace host
