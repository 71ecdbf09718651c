// Updates in the running application: the delayed silent check, the check
// task, the in-page banner and the installation of the release found.
#pragma once

#include <optional>
#include <string_view>

#include "host/app.h"
#include "shell/update_hooks.h"

namespace shell {

// Body of the start-up thread: waits 8 seconds, then starts a silent check.
void delayed_update_check(host::AppHandle& app);

// The check task (worker thread): looks for a newer release, keeps it as the
// pending update and tells the user what the check came to.
void check_for_update(host::AppHandle& app, bool interactive);

// The install task (worker thread): takes the pending update, downloads,
// verifies and runs its package, then restarts the application; a failure
// (the package too) is shown and leaves the application running.
void install_pending_update(host::AppHandle& app);

// Shows the banner in the first focused window, else the first visible one,
// else nowhere. Every failure is dropped. Main thread: the tasks hand their
// notices over to it.
void show_update_banner(host::AppHandle& app, std::string_view title, std::string_view text,
                        std::optional<std::string_view> accept);

}  // namespace shell
