// Links of the application's scheme that reach the running instance: the
// command line of a second start, and the new-link event.
#pragma once

#include <string>
#include <vector>

#include "host/app.h"

namespace shell {

// A later start handed its command line (program path first) to this
// instance: opens each of its links, or brings the platform window (or the
// launcher) forward when it has none. The working folder is not used.
void on_second_instance(host::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// The listener of the new-link event: opens each link of its JSON payload; a
// payload that is not an array of absolute URLs is ignored.
void on_deep_link_event(host::AppHandle& app, const host::Event& event);

// Opens one link: "main" at its path, or the launcher when the link names no
// module page or the platform cannot be opened.
void open_link(host::AppHandle& app, const std::string& link);

}  // namespace shell
