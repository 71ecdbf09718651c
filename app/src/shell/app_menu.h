// The application menu on the running application: building the menu bar,
// acting on its items, and the zoom of the platform windows.
#pragma once

#include <expected>
#include <string>

#include "host/app.h"
#include "host/menu.h"

namespace shell {

// The menu bar, built once when the application is built.
std::expected<host::Menu, std::string> build_app_menu(host::AppHandle& app);

// The activation of the item `id` (main thread).
void on_menu_event(host::AppHandle& app, const std::string& id);

// relative: steps the stored zoom by `delta`; otherwise resets it. The new
// factor is saved, then applied to "main" and the pop-ups, and "main" shows
// it in a toast. When the save fails nothing changes on screen (the factor is
// kept in memory).
void apply_zoom(host::AppHandle& app, bool relative, double delta);

}  // namespace shell
