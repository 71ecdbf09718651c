/*
 * Checks the shell's menu model, the mapping from menu item ids to actions, the full-platform
 * address and the zoom arithmetic with its toast text. The model test compares each built submenu
 * with an expected list that mixes plain items, predefined entries and separators, then passes
 * every accelerator through the host menu facility. The grouped-model test shows that caller-given
 * groups take the two middle submenu positions. The action and zoom tests are tables, so that one
 * failing row names its input.
 */
#include <gtest/gtest.h>

#include "shell/menu_model.h"
#include "shell/zoom.h"

namespace {

using shell::MenuActionKind;
using Pre = host::PredefinedItem;

// Wraps a plain item as a host menu entry, so expected rows can hold plain items, predefined
// entries and separators in one vector.
host::MenuEntry item(std::string id, std::string label, std::optional<std::string> acc = std::nullopt) {
  return host::MenuItem{std::move(id), std::move(label), std::move(acc)};
}
// One separator value, copied into every expected list that needs one.
const host::MenuEntry sep = host::MenuSeparator{};

TEST(Menu, Model) {
  const std::vector<host::Submenu> expected = {
      {"ORVA Meralt",
       {Pre::About, item("update", "Rechercher une mise à jour…"), sep,
        item("server", "Connexion serveur…", "CmdOrCtrl+,"), sep, Pre::Hide, Pre::HideOthers, sep,
        Pre::Quit}},
      {"Édition", {Pre::Undo, Pre::Redo, sep, Pre::Cut, Pre::Copy, Pre::Paste, Pre::SelectAll}},
      {"Meralt",
       {item("page:home", "Meralt émis", "CmdOrCtrl+Shift+H"),
        item("page:check", "Contrôler un fichier", "CmdOrCtrl+Shift+K"),
        item("page:alerts", "Alertes d'intégrité", "CmdOrCtrl+Shift+A"), sep,
        item("full", "Ouvrir la plateforme ORVA complète"),
        item("reload", "Recharger la page", "CmdOrCtrl+R")}},
      {"Outils", {item("page:office", "Outils du bureau"), item("page:files", "Mes fichiers (ORVA Cloud)")}},
      {"Affichage",
       {item("zoom-in", "Agrandir", "CmdOrCtrl+="), item("zoom-out", "Réduire", "CmdOrCtrl+-"),
        item("zoom-reset", "Taille réelle", "CmdOrCtrl+0"), sep, Pre::ToggleFullScreen}},
      {"Fenêtre", {Pre::Minimize, Pre::Maximize, sep, Pre::CloseWindow}},
  };
  // ASSERT rather than EXPECT, because the following lines dereference the result and would be
  // undefined on an error.
  const auto built = shell::build_menu_model();
  ASSERT_TRUE(built) << built.error();
  const auto& menu = built->submenus;
  // Sizes are checked first so that indexing expected[i] in the loop stays in range.
  ASSERT_EQ(menu.size(), expected.size());
  for (std::size_t i = 0; i < menu.size(); ++i)
    EXPECT_EQ(menu[i], expected[i]) << "submenu " << expected[i].label;
  // The menu facility takes every accelerator as written.
  for (const auto& submenu : menu)
    for (const auto& entry : submenu.entries)
      if (const auto* plain = std::get_if<host::MenuItem>(&entry); plain && plain->accelerator) {
        // Each accelerator is passed to the host facility as written; a false result fails the
        // test and prints the accelerator text.
        EXPECT_TRUE(host::menu_item(plain->id, plain->label, plain->accelerator)) << *plain->accelerator;
      }
}

// "check" is the only id here that gives a page: "nope" is unknown and "Home" differs by case from
// "home".
TEST(Menu, GroupIdWithoutPageGivesNoItem) {
  constexpr std::array<std::string_view, 3> first{"nope", "check", "Home"};
  constexpr std::array<std::string_view, 1> second{"gone"};
  const std::array<shell::MenuGroup, 2> groups{{{"A", first}, {"B", second}}};
  const auto built = shell::build_menu_model(groups);
  ASSERT_TRUE(built) << built.error();
  const auto& menu = built->submenus;
  // Six submenus means the two groups replace the two middle ones of the default model, at
  // positions 2 and 3, with the four fixed submenus around them.
  ASSERT_EQ(menu.size(), 6u);
  // Only the first group gets the separator, full-platform and reload items after its page items,
  // as the first middle submenu does in the default model.
  EXPECT_EQ(menu[2], (host::Submenu{"A",
                                    {item("page:check", "Contrôler un fichier", "CmdOrCtrl+Shift+K"), sep,
                                     item("full", "Ouvrir la plateforme ORVA complète"),
                                     item("reload", "Recharger la page", "CmdOrCtrl+R")}}));
  // A group with no matching ids stays as an empty submenu; it is not removed.
  EXPECT_EQ(menu[3], (host::Submenu{"B", {}}));
}

TEST(Menu, Actions) {
  using shell::MenuAction;
  const struct {
    std::string_view id;
    MenuAction expected;
  } cases[] = {
      {"page:home", {MenuActionKind::open_page, "/meralt/"}},
      {"page:check", {MenuActionKind::open_page, "/meralt/controle/"}},
      {"page:files", {MenuActionKind::open_page, "/cloud/"}},
      {"page:Home", {}},
      {"page:", {}},
      {"page:nope", {}},
      {"home", {}},
      {"full", {MenuActionKind::open_full, {}}},
      {"server", {MenuActionKind::show_server, {}}},
      {"update", {MenuActionKind::check_update, {}}},
      {"reload", {MenuActionKind::reload, {}}},
      {"zoom-in", {MenuActionKind::zoom_in, {}}},
      {"zoom-out", {MenuActionKind::zoom_out, {}}},
      {"zoom-reset", {MenuActionKind::zoom_reset, {}}},
      {"Reload", {}},
      {"", {}},
  };
  // Ids are matched exactly: "page:Home", "Reload", "home", "page:" and "" all give the default
  // MenuAction, which means no action.
  for (const auto& c : cases) EXPECT_EQ(shell::menu_action(c.id), c.expected) << c.id;
}

// Only scheme, host and port are kept: path, query and fragment are replaced by /dashboard/, and a
// non-default port such as 8443 stays.
TEST(Menu, FullPlatformAddress) {
  EXPECT_EQ(shell::full_platform_address(*url::Url::parse("https://s.example:8443/"))->href(),
            "https://s.example:8443/dashboard/");
  EXPECT_EQ(shell::full_platform_address(*url::Url::parse("https://s.example/a/b?x#y"))->href(),
            "https://s.example/dashboard/");
}

// Relative steps add delta, snap to tenths and stay within 0.5 to 2.0: 1.25 + 0.1 = 1.35 gives
// 1.4, 1.04 + 0 gives 1.0, and 0.3 + 0.1 gives 0.5. A non-relative call gives 1.0 whatever delta
// is.
TEST(Zoom, Steps) {
  const struct {
    double current;
    bool relative;
    double delta;
    double expected;
  } cases[] = {
      {1.0, true, 0.1, 1.1},  {1.25, true, 0.1, 1.4},  {0.55, true, -0.1, 0.5}, {2.0, true, 0.1, 2.0},
      {1.95, true, 0.1, 2.0}, {0.5, true, -0.1, 0.5},  {1.1, true, -0.1, 1.0},  {0.7, true, 0.1, 0.8},
      {1.7, false, 0.1, 1.0}, {0.5, false, -0.1, 1.0}, {2.0, false, 0.0, 1.0},  {1.04, true, 0.0, 1.0},
      {0.3, true, 0.1, 0.5},  {5.0, true, -0.1, 2.0},
  };
  for (const auto& c : cases) {
    // Exact double equality: snapping must give the very value of each literal, such as 0.8 for
    // 0.7 + 0.1.
    EXPECT_EQ(shell::next_zoom(c.current, c.relative, c.delta), c.expected)
        << c.current << (c.relative ? " + " : " reset ") << c.delta;
  }
  // Ten steps up from 1.0 land exactly on the bound, not beside it.
  double z = 1.0;
  for (int i = 0; i < 10; ++i) z = shell::next_zoom(z, true, shell::ZOOM_STEP);
  EXPECT_EQ(z, 2.0);
  // Five steps down from 2.0 check that snapping also holds on the way down, giving exactly 1.5.
  for (int i = 0; i < 5; ++i) z = shell::next_zoom(z, true, -shell::ZOOM_STEP);
  EXPECT_EQ(z, 1.5);
}

TEST(Zoom, Toast) {
  // The percent is an integer, so 1.1 gives 110 even though 1.1 * 100 is not exactly 110 in binary
  // floating point.
  EXPECT_EQ(shell::zoom_percent(1.1), 110);
  EXPECT_EQ(shell::zoom_percent(0.7), 70);
  // The toast puts a space before both the colon and the percent sign.
  EXPECT_EQ(shell::zoom_toast(1.1), "Zoom : 110 %");
  EXPECT_EQ(shell::zoom_toast(2.0), "Zoom : 200 %");
  EXPECT_EQ(shell::zoom_toast(0.5), "Zoom : 50 %");
  EXPECT_EQ(shell::zoom_toast(1.0), "Zoom : 100 %");
}

}  // namespace
