#include "shell/menu_model.h"

namespace shell {

namespace {

MenuItem plain(std::string_view id, std::string_view label, std::optional<std::string_view> accelerator) {
  PlainItem item{std::string(id), std::string(label), std::nullopt};
  if (accelerator) item.accelerator = std::string(*accelerator);
  return item;
}

const module::MenuPage* find_in(std::span<const module::MenuPage> pages, std::string_view id) {
  for (const auto& page : pages) {
    if (page.id == id) return &page;
  }
  return nullptr;
}

}  // namespace

std::vector<Submenu> build_menu_model(std::span<const MenuGroup> groups,
                                      std::span<const module::MenuPage> pages) {
  std::vector<Submenu> menu;
  menu.push_back({std::string(module::PRODUCT_NAME),
                  {
                      host::PredefinedItem::About,
                      plain(MENU_UPDATE, "Rechercher une mise à jour…", std::nullopt),
                      Separator{},
                      plain(MENU_SERVER, "Connexion serveur…", "CmdOrCtrl+,"),
                      Separator{},
                      host::PredefinedItem::Hide,
                      host::PredefinedItem::HideOthers,
                      Separator{},
                      host::PredefinedItem::Quit,
                  }});
  menu.push_back({"Édition",
                  {
                      host::PredefinedItem::Undo,
                      host::PredefinedItem::Redo,
                      Separator{},
                      host::PredefinedItem::Cut,
                      host::PredefinedItem::Copy,
                      host::PredefinedItem::Paste,
                      host::PredefinedItem::SelectAll,
                  }});
  bool first = true;
  for (const auto& group : groups) {
    Submenu sub{std::string(group.label), {}};
    for (const auto id : group.ids) {
      const module::MenuPage* page = find_in(pages, id);
      if (!page) continue;
      sub.items.push_back(
          plain(std::string(MENU_PAGE_PREFIX) + std::string(page->id), page->label, page->accelerator));
    }
    if (first) {
      sub.items.push_back(Separator{});
      sub.items.push_back(plain(MENU_FULL, "Ouvrir la plateforme ORVA complète", std::nullopt));
      sub.items.push_back(plain(MENU_RELOAD, "Recharger la page", "CmdOrCtrl+R"));
      first = false;
    }
    menu.push_back(std::move(sub));
  }
  menu.push_back({"Affichage",
                  {
                      plain(MENU_ZOOM_IN, "Agrandir", "CmdOrCtrl+="),
                      plain(MENU_ZOOM_OUT, "Réduire", "CmdOrCtrl+-"),
                      plain(MENU_ZOOM_RESET, "Taille réelle", "CmdOrCtrl+0"),
                      Separator{},
                      host::PredefinedItem::ToggleFullScreen,
                  }});
  menu.push_back({"Fenêtre",
                  {
                      host::PredefinedItem::Minimize,
                      host::PredefinedItem::Maximize,
                      Separator{},
                      host::PredefinedItem::CloseWindow,
                  }});
  return menu;
}

MenuAction menu_action(std::string_view id) {
  if (id.starts_with(MENU_PAGE_PREFIX)) {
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
