/*
 * Builds the menu bar as data and maps a clicked item's id back to an action. build_menu_model
 * lays out a fixed product submenu and edit submenu, then one submenu per group holding that
 * group's known pages, then view and window submenus. Every plain item is rebuilt through
 * host::menu_item, so one unparsable accelerator fails the whole build. menu_action goes the other
 * way: page ids are MENU_PAGE_PREFIX followed by the page id, other ids match fixed constants, and
 * an unknown id gives an empty action.
 */
#include "shell/menu_model.h"

namespace shell {

namespace {

using host::PredefinedItem;

// The accelerator is set only when one is given; the item's final form comes from host::menu_item
// at the end of build_menu_model.
host::MenuItem plain(std::string_view id, std::string_view label,
                     std::optional<std::string_view> accelerator) {
  host::MenuItem item{std::string(id), std::string(label), std::nullopt};
  if (accelerator) item.accelerator = std::string(*accelerator);
  return item;
}

constexpr host::MenuSeparator separator{};

// A linear search where the first page with the id wins; nullptr lets the caller skip ids that are
// absent from the given pages.
const module::MenuPage* find_in(std::span<const module::MenuPage> pages, std::string_view id) {
  for (const auto& page : pages) {
    if (page.id == id) return &page;
  }
  return nullptr;
}

}  // namespace

std::expected<host::Menu, std::string> build_menu_model(std::span<const MenuGroup> groups,
                                                        std::span<const module::MenuPage> pages) {
  host::Menu menu;
  menu.submenus.push_back({std::string(module::PRODUCT_NAME),
                           {
                               PredefinedItem::About,
                               plain(MENU_UPDATE, "Rechercher une mise à jour…", std::nullopt),
                               separator,
                               plain(MENU_SERVER, "Connexion serveur…", "CmdOrCtrl+,"),
                               separator,
                               PredefinedItem::Hide,
                               PredefinedItem::HideOthers,
                               separator,
                               PredefinedItem::Quit,
                           }});
  menu.submenus.push_back({"Édition",
                           {
                               PredefinedItem::Undo,
                               PredefinedItem::Redo,
                               separator,
                               PredefinedItem::Cut,
                               PredefinedItem::Copy,
                               PredefinedItem::Paste,
                               PredefinedItem::SelectAll,
                           }});
  // Only the first group gets the separator, the full-platform item and the reload item. With no
  // groups, those items appear nowhere.
  bool first = true;
  for (const auto& group : groups) {
    host::Submenu sub{std::string(group.label), {}};
    for (const auto id : group.ids) {
      const module::MenuPage* page = find_in(pages, id);
      // Group ids with no matching page are dropped. A group whose ids all miss still becomes a
      // submenu, either empty or, for the first group, starting with the separator.
      if (!page) continue;
      sub.entries.push_back(
          plain(std::string(MENU_PAGE_PREFIX) + std::string(page->id), page->label, page->accelerator));
    }
    if (first) {
      sub.entries.push_back(separator);
      sub.entries.push_back(plain(MENU_FULL, "Ouvrir la plateforme ORVA complète", std::nullopt));
      sub.entries.push_back(plain(MENU_RELOAD, "Recharger la page", "CmdOrCtrl+R"));
      first = false;
    }
    menu.submenus.push_back(std::move(sub));
  }
  menu.submenus.push_back({"Affichage",
                           {
                               plain(MENU_ZOOM_IN, "Agrandir", "CmdOrCtrl+="),
                               plain(MENU_ZOOM_OUT, "Réduire", "CmdOrCtrl+-"),
                               plain(MENU_ZOOM_RESET, "Taille réelle", "CmdOrCtrl+0"),
                               separator,
                               PredefinedItem::ToggleFullScreen,
                           }});
  menu.submenus.push_back({"Fenêtre",
                           {
                               PredefinedItem::Minimize,
                               PredefinedItem::Maximize,
                               separator,
                               PredefinedItem::CloseWindow,
                           }});
  // Every plain item is made by the menu facility, which refuses an
  // accelerator it does not understand.
  for (auto& submenu : menu.submenus) {
    for (auto& entry : submenu.entries) {
      // Separators and predefined items are left as they are.
      if (auto* item = std::get_if<host::MenuItem>(&entry)) {
        auto built = host::menu_item(item->id, item->label, item->accelerator);
        // The first refused item ends the build with the facility's error, and no part of the menu
        // is returned.
        if (!built) return std::unexpected(built.error());
        *item = std::move(*built);
      }
    }
  }
  return menu;
}

MenuAction menu_action(std::string_view id) {
  if (id.starts_with(MENU_PAGE_PREFIX)) {
    // The lookup uses module::find_page, not the pages given to build_menu_model. An id that it
    // does not find gives an empty action, which on_menu_event ignores.
    const module::MenuPage* page = module::find_page(id.substr(MENU_PAGE_PREFIX.size()));
    if (!page) return {};
    return {MenuActionKind::open_page, page->path};
  }
  if (id == MENU_FULL) return {MenuActionKind::open_full, {}};
  if (id == MENU_SERVER) return {MenuActionKind::show_server, {}};
  if (id == MENU_UPDATE) return {MenuActionKind::check_update, {}};
  if (id == MENU_RELOAD) return {MenuActionKind::reload, {}};
  if (id == MENU_ZOOM_IN) return {MenuActionKind::zoom_in, {}};
  if (id == MENU_ZOOM_OUT) return {MenuActionKind::zoom_out, {}};
  if (id == MENU_ZOOM_RESET) return {MenuActionKind::zoom_reset, {}};
  return {};
}

std::optional<url::Url> full_platform_address(const url::Url& server) { return server.join("/dashboard/"); }

}  // namespace shell
