// The application's start: `run` assembles the application and `setup` is its
// start-up hook; the launcher window's two handlers live here too.
#pragma once

#include <expected>
#include <string>

#include "host/app.h"
#include "host/window.h"
#include "url/url.h"

namespace lib {

// Builds and runs the application; never returns.
[[noreturn]] void run(int argc, char** argv);

// The start-up hook, run once on the main thread when the event loop is ready.
std::expected<void, std::string> setup(host::AppHandle& app);

// The launcher's navigation handler: true allows the navigation. The update's
// install route is refused, and installs the pending update on the user's own
// click or key press in the page.
bool on_settings_navigation(host::AppHandle& app, const host::NavigationRequest& request);

// The launcher's window-event handler.
void on_settings_window_event(host::AppHandle& app, host::WindowEvent& event);

}  // namespace lib
