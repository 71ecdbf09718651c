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

std::expected<host::Menu, std::string> placeholder_build_app_menu(host::AppHandle& app);
void placeholder_on_menu_event(host::AppHandle& app, const std::string& id);
// Reports every command as not handled.
bool placeholder_invoke_handler(host::AppHandle& app, host::Invoke& call);
void placeholder_on_second_instance(host::AppHandle& app, const std::vector<std::string>& args,
                                    const std::string& cwd);
void placeholder_on_deep_link_event(host::AppHandle& app, const host::Event& event);
// No link is understood yet.
std::optional<std::string> placeholder_parse_deep_link(const std::string& text);
// Fails with NOT_YET.
std::expected<void, std::string> placeholder_open_platform_path(host::AppHandle& app,
                                                                std::optional<std::string> path);
// Brings the launcher back and asks its page to refresh (or open its drawer).
void placeholder_show_launcher(host::AppHandle& app, bool drawer);

}  // namespace lib::pending
