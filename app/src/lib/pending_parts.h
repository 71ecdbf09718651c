// Stand-ins for the parts of the shell, the launcher commands and the updates
// that are not built yet. Each one says so instead of pretending to work.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/menu.h"

namespace lib::pending {

inline constexpr const char* NOT_YET = "pas encore disponible";

void placeholder_on_second_instance(host::AppHandle& app, const std::vector<std::string>& args,
                                    const std::string& cwd);
void placeholder_on_deep_link_event(host::AppHandle& app, const host::Event& event);
// No link is understood yet.
std::optional<std::string> placeholder_parse_deep_link(const std::string& text);

}  // namespace lib::pending
