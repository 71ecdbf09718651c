// The application menu: its submenus and items in order (in the menu
// facility's own types), the item ids and what activating each one does.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/menu.h"
#include "module/module.h"
#include "url/url.h"

namespace shell {

// One submenu of module pages: its label and the ids of its MENU_PAGES rows.
struct MenuGroup {
  std::string_view label;
  std::span<const std::string_view> ids;
};

inline constexpr std::array<std::string_view, 3> MERALT_GROUP_IDS{"home", "check", "alerts"};
inline constexpr std::array<std::string_view, 2> TOOLS_GROUP_IDS{"office", "files"};
inline constexpr std::array<MenuGroup, 2> MENU_GROUPS{{
    {"Meralt", MERALT_GROUP_IDS},
    {"Outils", TOOLS_GROUP_IDS},
}};

// Item ids.
inline constexpr std::string_view MENU_UPDATE = "update";
inline constexpr std::string_view MENU_SERVER = "server";
inline constexpr std::string_view MENU_FULL = "full";
inline constexpr std::string_view MENU_RELOAD = "reload";
inline constexpr std::string_view MENU_ZOOM_IN = "zoom-in";
inline constexpr std::string_view MENU_ZOOM_OUT = "zoom-out";
inline constexpr std::string_view MENU_ZOOM_RESET = "zoom-reset";
inline constexpr std::string_view MENU_PAGE_PREFIX = "page:";

// The whole menu bar, in order: "ORVA Meralt", "Édition", one submenu per
// group (the first one followed by "full" and "reload"), "Affichage",
// "Fenêtre". A group id that names no page gives no item. Fails with the menu
// facility's error when it does not take an item's accelerator.
std::expected<host::Menu, std::string> build_menu_model(
    std::span<const MenuGroup> groups = MENU_GROUPS,
    std::span<const module::MenuPage> pages = module::MENU_PAGES);

enum class MenuActionKind {
  none,
  open_page,     // open_platform_path(page_path); on failure show_launcher(false)
  open_full,     // open the server's dashboard in the default handler
  show_server,   // show_launcher(true)
  check_update,  // start_update_check(interactive = true)
  reload,        // "location.reload()" in "main" when it exists
  zoom_in,       // apply_zoom(relative, +ZOOM_STEP)
  zoom_out,      // apply_zoom(relative, -ZOOM_STEP)
  zoom_reset,    // apply_zoom(reset)
};

struct MenuAction {
  MenuActionKind kind = MenuActionKind::none;
  std::string_view page_path;  // for open_page
  bool operator==(const MenuAction&) const = default;
};

// What activating the item `id` does (ids compared byte for byte).
MenuAction menu_action(std::string_view id);

// The address opened by "full": "/dashboard/" resolved against the active
// server's address.
std::optional<url::Url> full_platform_address(const url::Url& server);

// The script that reloads the page of "main".
inline constexpr std::string_view RELOAD_SCRIPT = "location.reload()";

}  // namespace shell
