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
// core.on_second_instance on the main thread, one message per turn of the
// event loop and at most ten links a second. When another instance holds the
// lock, this start hands it its program path, links and working folder and
// the process ends with exit code 0 once they are taken; it gives up 10
// seconds after it began, whatever step it is at (an instance still starting,
// one that does not answer).
std::expected<void, std::string> start_single_instance(AppCore& core);

// Stops listening and lets go of the lock (main thread, once the event loop
// has ended).
void end_single_instance(AppCore& core);

}  // namespace host::detail
