// The module's identity: its pages, the product's name and versions, and the
// built-in public server.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace module {

struct MenuPage {
  std::string_view id;
  std::string_view label;
  std::string_view path;
  std::optional<std::string_view> accelerator;
};

inline constexpr std::array<MenuPage, 5> MENU_PAGES{{
    {"home", "Meralt émis", "/meralt/", "CmdOrCtrl+Shift+H"},
    {"check", "Contrôler un fichier", "/meralt/controle/", "CmdOrCtrl+Shift+K"},
    {"alerts", "Alertes d'intégrité", "/meralt/alertes/", "CmdOrCtrl+Shift+A"},
    {"office", "Outils du bureau", "/bureau/app/", std::nullopt},
    {"files", "Mes fichiers (ORVA Cloud)", "/cloud/", std::nullopt},
}};

inline constexpr std::string_view PRODUCT_NAME = "ORVA Meralt";
inline constexpr std::string_view START_PATH = "/meralt/";
inline constexpr std::string_view TOOL_ID = "meralt";
inline constexpr std::string_view SHELL_VERSION = "1.0.0";
inline constexpr std::string_view SHELL_OS = "Windows";

// The built-in public server, exactly as set at build time.
const std::string& OPEN_SERVER();

// The first page whose id equals the given text byte for byte.
const MenuPage* find_page(std::string_view id);

// True when OPEN_SERVER holds anything besides white space.
bool has_open_server();

// Trims Unicode White_Space (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends of a
// UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace module
