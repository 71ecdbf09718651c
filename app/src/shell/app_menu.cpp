/*
 * Turns menu item ids into actions on the running application. on_menu_event asks menu_action what
 * an id means, then dispatches to one of these: the page opener, the launcher, the update check, a
 * reload script in "main", or apply_zoom. apply_zoom steps or resets the zoom in the shared
 * settings under their lock and saves them. Only once that block is left does it apply the factor
 * to the platform windows and show a toast in "main".
 */
#include "shell/app_menu.h"

#include "settings/addresses.h"
#include "settings/settings.h"
#include "shell/downloads.h"
#include "shell/menu_model.h"
#include "shell/page_handlers.h"
#include "shell/platform.h"
#include "shell/platform_window.h"
#include "shell/update_hooks.h"
#include "shell/zoom.h"

namespace shell {
namespace {

// A platform window is "main" or any window whose label begins with the pop-up prefix; other
// windows keep their zoom.
bool is_platform_window(const std::string& label) {
  return label == MAIN_LABEL || label.starts_with(POPUP_LABEL_PREFIX);
}

// "full": the server's dashboard in the default browser, or the launcher
// when there is no usable active server.
void open_full_platform(host::AppHandle& app) {
  // Works from a snapshot of the settings rather than the locked live value.
  const settings::Settings snapshot = settings::settings_snapshot(app_state(app));
  if (auto server = settings::active_server_url(snapshot.active)) {
    // Either step can fail: there is no active server URL, or the dashboard path cannot be joined
    // to it. Both cases fall through to the launcher.
    if (auto full = full_platform_address(*server)) {
      open_external(app, *full);
      return;
    }
  }
  show_launcher(app, false);
}

}  // namespace

std::expected<host::Menu, std::string> build_app_menu(host::AppHandle&) { return build_menu_model(); }

void on_menu_event(host::AppHandle& app, const std::string& id) {
  const MenuAction action = menu_action(id);
  switch (action.kind) {
    case MenuActionKind::none:
      break;
    case MenuActionKind::open_page:
      // A page that the menu names but open_platform_path cannot open falls back to the launcher.
      if (!open_platform_path(app, std::string(action.page_path))) show_launcher(app, false);
      break;
    case MenuActionKind::open_full:
      open_full_platform(app);
      break;
    case MenuActionKind::show_server:
      show_launcher(app, true);
      break;
    case MenuActionKind::check_update:
      start_update_check(app, true);
      break;
    case MenuActionKind::reload:
      // Nothing happens when "main" does not exist, and the script's result is ignored.
      if (auto main = app.get_window(MAIN_LABEL)) (void)main->eval(std::string(RELOAD_SCRIPT));
      break;
    case MenuActionKind::zoom_in:
      apply_zoom(app, true, ZOOM_STEP);
      break;
    case MenuActionKind::zoom_out:
      apply_zoom(app, true, -ZOOM_STEP);
      break;
    case MenuActionKind::zoom_reset:
      apply_zoom(app, false, 0.0);
      break;
  }
}

void apply_zoom(host::AppHandle& app, bool relative, double delta) {
  settings::AppState& state = app_state(app);
  double zoom = ZOOM_RESET;
  {
    // Reading, stepping and storing the zoom under one lock makes each press start from the last
    // stored factor.
    auto live = state.settings.lock();
    zoom = next_zoom(live->window.zoom, relative, delta);
    live->window.zoom = zoom;
    // A failed save changes nothing on screen; the factor stays in memory and
    // the next successful save writes it.
    if (settings::save_settings(state.config_dir, *live)) return;
  }
  // Reached only after a successful save has left the lock's block; a window that refuses the zoom
  // is ignored.
  for (const host::Window& window : app.windows())
    if (is_platform_window(window.label())) (void)window.set_zoom(zoom);
  if (auto main = app.get_window(MAIN_LABEL)) show_page_alert(*main, AlertKind::info, zoom_toast(zoom));
}

}  // namespace shell
