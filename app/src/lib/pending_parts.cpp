#include "lib/pending_parts.h"

namespace lib::pending {

std::expected<host::Menu, std::string> placeholder_build_app_menu(host::AppHandle&) {
  host::Menu menu;
  menu.submenus.push_back(
      {"ORVA Meralt", {host::PredefinedItem::About, host::MenuSeparator{}, host::PredefinedItem::Quit}});
  return menu;
}

void placeholder_on_menu_event(host::AppHandle&, const std::string&) {}

bool placeholder_invoke_handler(host::AppHandle&, host::Invoke&) { return false; }

void placeholder_on_second_instance(host::AppHandle& app, const std::vector<std::string>&,
                                    const std::string&) {
  placeholder_show_launcher(app, false);
}

void placeholder_on_deep_link_event(host::AppHandle& app, const host::Event&) {
  placeholder_show_launcher(app, false);
}

std::optional<std::string> placeholder_parse_deep_link(const std::string&) { return std::nullopt; }

std::expected<void, std::string> placeholder_open_platform_path(host::AppHandle&,
                                                                std::optional<std::string>) {
  return std::unexpected(std::string(NOT_YET));
}

void placeholder_show_launcher(host::AppHandle& app, bool drawer) {
  auto window = app.get_window("settings");
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
  (void)window->eval(drawer ? "window.showServerSettings&&window.showServerSettings()"
                            : "window.refreshDesktopState&&window.refreshDesktopState()");
}

}  // namespace lib::pending
