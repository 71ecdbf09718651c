// One running instance per user: the instance socket in the user's runtime
// folder, the lock file that says which instance owns it, and the hand-over
// of a later start's arguments and working folder to the running instance.
// Internal to the Qt side (host/, desktop/, page/).
#pragma once

#include <expected>
#include <string>

namespace host::detail {

struct AppCore;

// Makes this process the user's running instance: it takes the lock and
// listens on the socket, and hands each later start's message to
// core.on_second_instance on the main thread. When another instance holds the
// lock, this start hands it its program path, links and working folder and
// the process ends with exit code 0 once they are taken; an instance still
// starting is given up to 10 seconds to listen.
std::expected<void, std::string> start_single_instance(AppCore& core);

// Stops listening and lets go of the lock (main thread, once the event loop
// has ended).
void end_single_instance(AppCore& core);

}  // namespace host::detail
