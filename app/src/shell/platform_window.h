// Opening the platform: which address a platform window opens at, the query
// pair added when "main" is created, the geometry stored when "main" closes,
// and the fixed values of platform windows and the launcher.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "host/window.h"
#include "settings/records.h"
#include "url/url.h"

namespace shell {

inline constexpr std::string_view MAIN_LABEL = "main";
inline constexpr std::string_view LAUNCHER_LABEL = "settings";
inline constexpr std::string_view POPUP_LABEL_PREFIX = "popup-";

// Inner sizes in logical pixels.
inline constexpr double MAIN_MIN_WIDTH = 860, MAIN_MIN_HEIGHT = 640;
inline constexpr double POPUP_WIDTH = 1200, POPUP_HEIGHT = 800;
inline constexpr double POPUP_MIN_WIDTH = 640, POPUP_MIN_HEIGHT = 480;

inline constexpr std::string_view INVALID_PAGE = "Page invalide.";
inline constexpr std::string_view OTHER_SERVER_OPEN =
    "La plateforme d’un autre serveur est ouverte. Fermez-la après avoir enregistré votre travail, puis "
    "réessayez.";
// A window operation on "main" failed: the toolkit's own text never reaches
// the launcher.
inline constexpr std::string_view PLATFORM_WINDOW_UNAVAILABLE =
    "La fenêtre de la plateforme est indisponible.";

// The query key added when "main" is created; its value is the tool id.
inline constexpr std::string_view ORVA_APP_KEY = "orva_app";

// "popup-<n>".
std::string popup_label(std::uint64_t n);

// True when `path` may be opened: not empty, beginning with "/", and not
// beginning with "//" (the single "/" is accepted).
bool is_valid_platform_path(std::string_view path);

// The address at which the platform of `server` opens for `path` (the start
// path when none is given): the path resolved against the server address.
// Fails with INVALID_PAGE when the path is refused by is_valid_platform_path,
// cannot be resolved, or resolves outside the server's origin.
std::expected<url::Url, std::string> platform_target(const url::Url& server,
                                                     std::optional<std::string_view> path);

// The address with the pair orva_app=<tool id> appended to its query ("?" when
// it has none, "&" after a non-empty query, the pair alone after an empty
// one); the fragment stays after the query.
url::Url append_orva_app(const url::Url& target);

// The server whose pages "main" shows: the origin of its current address or,
// while it shows a page with no origin of its own (about:blank, an error page
// without an address), the origin of the address it was created for. Its
// navigation policy keeps it on that origin, so a blank page never stands for
// another server.
url::Origin main_server_origin(const url::Url& current, const url::Url& created_for);

// The script run in the launcher's page by show_launcher.
std::string_view launcher_script(bool drawer);

// The window preferences stored when "main" closes.
struct ClosedWindowState {
  double width = 0;
  double height = 0;
  bool maximized = false;
  bool operator==(const ClosedWindowState&) const = default;
};

// maximized: whether "main" is maximized (false when unreadable); scale: its
// scale factor (1.0 when unreadable); size: its inner size in physical pixels
// (nullopt when unreadable). The stored width and height become the physical
// size divided by the scale (not clamped), except when the window is maximized
// or its size could not be read, when the old values are kept. A scale that
// is not a positive finite number counts as 1.0.
ClosedWindowState window_state_on_close(bool maximized, double scale, std::optional<host::PhysicalSize> size,
                                        double old_width, double old_height);
// The same on the stored preferences: `old` with width, height and maximized
// replaced; the zoom is not touched.
settings::WindowState window_state_on_close(bool maximized, double scale,
                                            std::optional<host::PhysicalSize> size,
                                            const settings::WindowState& old);

}  // namespace shell
