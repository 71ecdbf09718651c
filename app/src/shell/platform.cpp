/*
 * Opens and manages the platform windows: the one "main" window showing the active server's pages,
 * numbered pop-ups, and the way back to the launcher. open_platform_path resolves the target from
 * a settings snapshot. It then either reuses an existing "main", if that window still shows the
 * same origin, or builds one with platform_window_builder, which ties each window's navigation,
 * new-window, title, download, prompt and zoom handlers to the platform origin. Pop-ups wait in
 * the desktop_caps() queue and are built later on the main thread by open_popups_in_turn, which
 * schedules itself again. Here settings change under their lock and are saved before it is
 * released, with no window call made while it is held.
 */
#include "shell/platform.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "context/builtin_assets.h"
#include "module/module.h"
#include "process/process.h"
#include "settings/addresses.h"
#include "settings/settings.h"
#include "shell/app_menu.h"
#include "shell/navigation.h"
#include "shell/navigation_handlers.h"
#include "shell/page_handlers.h"
#include "shell/page_limits.h"
#include "shell/platform_script.h"
#include "shell/platform_window.h"
#include "shell/prompt_policy.h"
#include "shell/zoom.h"

namespace shell {
namespace {

// The toolbar script compiled into the program: the very bytes served as
// /platform-toolbar.js, so the served file and the injected copy never differ.
const std::string& toolbar_script() {
  // A function-local static, built once on first use; a missing asset gives an empty script, so
  // windows then get only the ORVADesktopShell object.
  static const std::string bytes = context::builtin_asset_table().get("/platform-toolbar.js").value_or("");
  return bytes;
}

// Stores the geometry of "main" when it is asked to close, then brings the
// launcher back. The close itself goes on.
void on_main_window_event(host::AppHandle& app, const host::Window& window, host::WindowEvent& event) {
  // Every other event returns at once, and the event is never altered, so the close always
  // proceeds.
  if (event.kind() != host::WindowEventKind::CloseRequested) return;
  // Read the window before taking the lock: no window call is made under it.
  const bool maximized = window.is_maximized().value_or(false);
  // Unreadable values fall back to not maximized and scale 1.0, so the division in
  // window_state_on_close still has a usable divisor.
  const double scale = window.scale_factor().value_or(1.0);
  std::optional<host::PhysicalSize> size;
  // An unreadable size stays nullopt, which makes window_state_on_close keep the old width and
  // height.
  if (auto inner = window.inner_size()) size = *inner;

  settings::AppState& state = app_state(app);
  {
    auto live = state.settings.lock();
    // For example, 1920x1080 physical at scale 1.5 is stored as 1280x720; the save result is
    // dropped, so a failed write leaves only the in-memory settings updated.
    live->window = window_state_on_close(maximized, scale, size, live->window);
    (void)settings::save_settings(state.config_dir, *live);
  }
  // false asks the launcher page to refresh its state, not to open the servers drawer.
  show_launcher(app, false);
}

// Builds "main" at `address` and records the opening.
std::expected<void, std::string> create_main(host::AppHandle& app, const settings::Settings& snapshot,
                                             const url::Url& target, const url::Origin& platform_origin) {
  // The orva_app pair is added only here, on creation; reuse_main navigates to the target without
  // it.
  host::WindowOptions options =
      platform_window_builder(app, std::string(MAIN_LABEL), append_orva_app(target), platform_origin);
  options.title = std::string(module::PRODUCT_NAME);
  // The stored size is in logical pixels, the same unit that on_main_window_event writes back on
  // close.
  options.inner_size = host::LogicalSize{snapshot.window.width, snapshot.window.height};
  options.min_inner_size = host::LogicalSize{MAIN_MIN_WIDTH, MAIN_MIN_HEIGHT};
  options.maximized = snapshot.window.maximized;
  auto window = app.build_window(std::move(options));
  // The toolkit's error is replaced by the fixed text so that it never reaches the launcher.
  if (!window) return std::unexpected(std::string(PLATFORM_WINDOW_UNAVAILABLE));

  (void)window->set_zoom(snapshot.window.zoom);

  settings::AppState& state = app_state(app);
  {
    auto live = state.settings.lock();
    for (auto& server : live->servers) {
      // The live settings are searched, not the caller's snapshot; if no server matches the active
      // address, nothing is stamped, but the file is still saved.
      if (server.url == live->active) {
        server.last_opened = settings::now_secs();
        break;
      }
    }
    (void)settings::save_settings(state.config_dir, *live);
  }

  // A copy of the handle is captured by the event callback so that the close handler can read the
  // window's geometry.
  host::Window main = *window;
  (void)main.on_window_event(
      [app, main](host::WindowEvent& event) mutable { on_main_window_event(app, main, event); });

  // The launcher is hidden only once "main" exists; a missing launcher is ignored.
  if (auto launcher = app.get_window(LAUNCHER_LABEL)) (void)launcher->hide();
  return {};
}

// Brings the existing "main" forward, navigating it only when a path was
// given, and only for the server whose pages it shows.
std::expected<void, std::string> reuse_main(const host::Window& main, const url::Url& target,
                                            const url::Origin& platform_origin, bool navigate) {
  // Every failed window call on "main" is reported with this one fixed text.
  const auto unavailable = std::unexpected(std::string(PLATFORM_WINDOW_UNAVAILABLE));
  auto current = main.url();
  auto created_for = main.start_url();
  if (!current || !created_for) return unavailable;
  // An opaque current origin (about:blank) falls back to the start address, so "main" created for
  // server A while the platform now points at B is refused, not navigated away.
  if (!(main_server_origin(*current, *created_for) == platform_origin))
    return std::unexpected(std::string(OTHER_SERVER_OPEN));
  // navigate is false when no path was given, so reopening without a path only brings the window
  // forward.
  if (navigate && !main.navigate(target)) return unavailable;
  (void)main.unminimize();
  // A failed unminimize is ignored, but a failed show or focus is reported.
  if (!main.show() || !main.set_focus()) return unavailable;
  return {};
}

// Builds "popup-<n>", n taken now; false when the build failed (n stays used).
bool open_popup(host::AppHandle& app, const url::Url& address, const url::Origin& platform_origin) {
  settings::AppState& state = app_state(app);
  // fetch_add returns the previous value, so the first label is "popup-1"; the counter never goes
  // back, so a failed build leaves its number used.
  const std::uint64_t n = state.popup_counter.fetch_add(1) + 1;
  // The zoom is read when the pop-up is built, not when it was requested.
  const double zoom = settings::settings_snapshot(state).window.zoom;
  host::WindowOptions options = platform_window_builder(app, popup_label(n), address, platform_origin);
  options.title = std::string(module::PRODUCT_NAME);
  options.inner_size = host::LogicalSize{POPUP_WIDTH, POPUP_HEIGHT};
  options.min_inner_size = host::LogicalSize{POPUP_MIN_WIDTH, POPUP_MIN_HEIGHT};
  auto window = app.build_window(std::move(options));
  if (!window) return false;
  (void)window->set_zoom(zoom);
  return true;
}

// Opens the waiting pop-ups whose turn has come, and comes back for the next.
void open_popups_in_turn(host::AppHandle& app) {
  using Clock = PopupQueue::Clock;
  // run_due opens what is due now and returns when the next entry is due, or nothing once the
  // queue is empty, which ends the chain.
  const auto next = desktop_caps().popups.run_due(Clock::now());
  if (!next) return;
  // Rounding up avoids firing before the due time, and the 1 ms floor keeps a delay that is
  // already past positive; for example, 2.3 ms left gives 3 ms.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  app.run_on_main_thread_after(std::max(wait, std::chrono::milliseconds(1)),
                               [app]() mutable { open_popups_in_turn(app); });
}

}  // namespace

settings::AppState& app_state(host::AppHandle& app) { return app.state<settings::AppState>(); }

std::expected<void, std::string> open_platform_path(host::AppHandle& app, std::optional<std::string> path) {
  // A copy, so no lock is held during the window calls below.
  const settings::Settings snapshot = settings::settings_snapshot(app_state(app));
  auto server = settings::active_server_url(snapshot.active);
  if (!server) return std::unexpected(server.error());

  std::optional<std::string_view> requested;
  // The view points into path, which lives until the function returns.
  if (path) requested = *path;
  auto target = platform_target(*server, requested);
  if (!target) return std::unexpected(target.error());
  const url::Origin platform_origin = target->origin();

  // Whether a path was given decides whether an existing "main" is navigated.
  if (auto main = app.get_window(MAIN_LABEL))
    return reuse_main(*main, *target, platform_origin, path.has_value());
  return create_main(app, snapshot, *target, platform_origin);
}

void bring_forward(const host::Window& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
}

void show_launcher(host::AppHandle& app, bool drawer) {
  auto launcher = app.get_window(LAUNCHER_LABEL);
  // Without a launcher window nothing happens, which is how this never fails.
  if (!launcher) return;
  bring_forward(*launcher);
  (void)launcher->eval(std::string(launcher_script(drawer)));
}

host::WindowOptions platform_window_builder(host::AppHandle& app, std::string label, url::Url address,
                                            url::Origin platform_origin) {
  host::WindowOptions options;
  // options.label now holds the moved label, so the navigation handler below captures its copy
  // from there.
  options.label = std::move(label);
  options.url = std::move(address);
  // Rebuilt for each window from the same compiled toolbar bytes.
  options.initialization_script = shell_init_script(toolbar_script());
  options.page_printing = true;
  options.element_full_screen = true;
  options.on_navigation = [app, label = options.label,
                           platform_origin](const host::NavigationRequest& request) mutable {
    return on_platform_navigation(app, label, request, platform_origin);
  };
  options.on_new_window = [app, platform_origin](host::Window& window,
                                                 const host::NewWindowRequest& request) mutable {
    on_platform_new_window(app, window, request, platform_origin);
  };
  options.on_title_changed = [app](host::Window& window, const std::string& title) mutable {
    on_page_title_changed(app, window, title);
  };
  options.on_download = [app, platform_origin](host::Window& window, host::DownloadEvent& event) mutable {
    return on_platform_download(app, window, event, platform_origin);
  };
  options.may_ask = [platform_origin](const url::Origin& requester) {
    return may_ask_user(requester, platform_origin);
  };
  // Zooming by hand is the menu's zoom: saved, and the same in every window.
  options.on_zoom_step = [app](host::Window&, int steps) mutable {
    // steps is scaled by ZOOM_STEP and applied as a relative change, so two steps down gives -0.2.
    apply_zoom(app, true, steps * ZOOM_STEP);
  };
  return options;
}

void spawn_popup(host::AppHandle& app, url::Url address, url::Origin platform_origin) {
  // Open pop-ups are counted by label prefix, and the count goes to the queue along with the
  // build.
  std::size_t open = 0;
  for (const auto& window : app.windows())
    if (window.label().starts_with(POPUP_LABEL_PREFIX)) ++open;
  // Its turn comes later, from the main thread's queue: the page's request
  // has returned by then, and the pop-up never waits behind the workers'
  // network work.
  auto build = [app, address = std::move(address), platform_origin = std::move(platform_origin)]() mutable {
    return open_popup(app, address, platform_origin);
  };
  // Only a push reported as first schedules open_popups_in_turn; other pushes are left to the loop
  // that rescheduled itself.
  if (desktop_caps().popups.push(std::move(build), open) == PopupQueue::Queued::first)
    app.run_on_main_thread([app]() mutable { open_popups_in_turn(app); });
}

void open_external(host::AppHandle&, const url::Url& address) {
  auto command = open_external_command(address);
  // Addresses with no command or no launch form for this platform are ignored without a message.
  if (!command) return;
  auto launch = platform_launch_for(*command);
  if (!launch) return;
  // Launches over the per-second cap are dropped before any process starts.
  if (!desktop_caps().admit_launch(DesktopCaps::Clock::now())) return;
  (void)process::start_detached(launch->program, launch->args);
}

}  // namespace shell
