// The shell's entry points into the updates: a check (silent or asked for by
// the user) and the installation of the release found by an earlier check.
#pragma once

#include "host/app.h"

namespace shell {

// Starts the installation of the pending update as a detached task.
void spawn_update_install(host::AppHandle& app);

// Starts an update check as a detached task; interactive checks report their
// outcome to the user, silent ones only when an update is found.
void start_update_check(host::AppHandle& app, bool interactive);

}  // namespace shell
