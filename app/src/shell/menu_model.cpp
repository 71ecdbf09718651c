#include "shell/menu_model.h"

namespace shell {

std::string_view predefined_label(PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::about:
      return "&About";
    case PredefinedKind::hide:
      return "&Hide";
    case PredefinedKind::hide_others:
      return "Hide Others";
    case PredefinedKind::quit:
      return "&Exit";
    case PredefinedKind::undo:
      return "Undo";
    case PredefinedKind::redo:
      return "Redo";
    case PredefinedKind::cut:
      return "Cu&t";
    case PredefinedKind::copy:
      return "&Copy";
    case PredefinedKind::paste:
      return "&Paste";
    case PredefinedKind::select_all:
      return "Select &All";
    case PredefinedKind::toggle_full_screen:
      return "Toggle Full Screen";
    case PredefinedKind::minimize:
      return "&Minimize";
    case PredefinedKind::maximize:
      return "Ma&ximize";
    case PredefinedKind::close_window:
      return "Close";
  }
  return "";
}

namespace {

MenuItem plain(std::string_view id, std::string_view label, std::optional<std::string_view> accelerator) {
  PlainItem item{std::string(id), std::string(label), std::nullopt};
  if (accelerator) item.accelerator = std::string(*accelerator);
  return item;
}

MenuItem predefined(PredefinedKind kind) { return PredefinedItem{kind, std::string(predefined_label(kind))}; }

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
                      predefined(PredefinedKind::about),
                      plain(MENU_UPDATE, "Rechercher une mise à jour…", std::nullopt),
                      Separator{},
                      plain(MENU_SERVER, "Connexion serveur…", "CmdOrCtrl+,"),
                      Separator{},
                      predefined(PredefinedKind::hide),
                      predefined(PredefinedKind::hide_others),
                      Separator{},
                      predefined(PredefinedKind::quit),
                  }});
  menu.push_back({"Édition",
                  {
                      predefined(PredefinedKind::undo),
                      predefined(PredefinedKind::redo),
                      Separator{},
                      predefined(PredefinedKind::cut),
                      predefined(PredefinedKind::copy),
                      predefined(PredefinedKind::paste),
                      predefined(PredefinedKind::select_all),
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
                      predefined(PredefinedKind::toggle_full_screen),
                  }});
  menu.push_back({"Fenêtre",
                  {
                      predefined(PredefinedKind::minimize),
                      predefined(PredefinedKind::maximize),
                      Separator{},
                      predefined(PredefinedKind::close_window),
                  }});
  return menu;
}

std::string accelerator_to_qt(std::string_view accelerator) {
  // The key is what follows the last "+" that is not the final character
  // (so "CmdOrCtrl++" has the key "+"); the modifiers come before it.
  std::size_t key_start = 0;
  if (accelerator.size() >= 2) {
    const std::size_t sep = accelerator.rfind('+', accelerator.size() - 2);
    if (sep != std::string_view::npos) key_start = sep + 1;
  }
  std::string out;
  std::string_view modifiers = key_start ? accelerator.substr(0, key_start - 1) : std::string_view{};
  while (key_start) {
    const std::size_t plus = modifiers.find('+');
    const std::string_view part = modifiers.substr(0, plus);
    out += (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Control") ? std::string_view("Ctrl")
                                                                                    : part;
    out += '+';
    if (plus == std::string_view::npos) break;
    modifiers.remove_prefix(plus + 1);
  }
  out += accelerator.substr(key_start);
  return out;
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
