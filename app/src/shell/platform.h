// Platform windows: the active server's pages in "main" and the pop-ups, and
// the way back to the launcher.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "host/app.h"
#include "host/window.h"
#include "settings/app_state.h"
#include "url/url.h"

namespace shell {

// Opens the platform of the active server at `path` (default the module's
// start path): creates "main" or navigates and focuses it. Main thread.
std::expected<void, std::string> open_platform_path(host::AppHandle& app, std::optional<std::string> path);

// Unminimizes, shows and focuses a window; each failure is dropped.
void bring_forward(const host::Window& window);

// Brings the launcher back and asks its page to open the servers drawer
// (drawer true) or to refresh its state. Never fails.
void show_launcher(host::AppHandle& app, bool drawer);

// Window options of a platform window: the injected page script, the four
// handlers and who may ask the user; the caller adds title, sizes and flags.
host::WindowOptions platform_window_builder(host::AppHandle& app, std::string label, url::Url address,
                                            url::Origin platform_origin);

// Opens a pop-up later, in its turn (page_limits.h: pop-ups a second, in the
// order asked); returns at once. Nothing opens over the cap of pop-ups open at
// once. Main thread.
void spawn_popup(host::AppHandle& app, url::Url address, url::Origin platform_origin);

// Hands an address to the system's default handler, or ignores it; over the
// cap of addresses handed over a second (page_limits.h) it is dropped.
void open_external(host::AppHandle& app, const url::Url& address);

// The application's shared state (a missing one ends the process).
settings::AppState& app_state(host::AppHandle& app);

}  // namespace shell
