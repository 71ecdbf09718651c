// The application menu as data: the application describes it once, and every
// window gets a menu bar built from that description.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

// Items whose label and action belong to the menu facility itself.
enum class PredefinedItem {
  About,       // a dialog naming the application and its version
  Hide,        // hides the window the menu belongs to
  HideOthers,  // hides every other window
  Quit,        // ends the application at once
  Undo,        // the focused web view's edit actions
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,  // the window the menu belongs to
  Minimize,
  Maximize,
  CloseWindow,  // asks the window to close (its close handler may cancel)
};

// The menu facility's own label of a predefined item ("&About", "Cu&t" …).
std::string_view predefined_label(PredefinedItem kind);

// A plain item: its activation reaches the menu-event handler with `id`.
struct MenuItem {
  std::string id;
  std::string label;
  // "CmdOrCtrl+Shift+K", "CmdOrCtrl+,", "CmdOrCtrl+=" …; absent: none.
  std::optional<std::string> accelerator;
  bool operator==(const MenuItem&) const = default;
};

struct MenuSeparator {
  bool operator==(const MenuSeparator&) const = default;
};

using MenuEntry = std::variant<MenuItem, MenuSeparator, PredefinedItem>;

struct Submenu {
  std::string label;
  std::vector<MenuEntry> entries;
  bool operator==(const Submenu&) const = default;
};

struct Menu {
  std::vector<Submenu> submenus;
  bool operator==(const Menu&) const = default;
};

// A plain item; fails when the accelerator is not one the menu facility
// understands (modifiers CmdOrCtrl, Ctrl, Control, Cmd, Command, Shift, Alt,
// Option, Super joined by "+", then one key).
std::expected<MenuItem, std::string> menu_item(std::string id, std::string label,
                                               std::optional<std::string> accelerator);

// The accelerator in the form the toolkit reads ("CmdOrCtrl+Shift+K" gives
// "Ctrl+Shift+K"), or an error naming it.
std::expected<std::string, std::string> toolkit_accelerator(std::string_view accelerator);

}  // namespace host
