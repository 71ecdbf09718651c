// Which addresses a platform window may show, what the shell does instead, and
// how an address is handed to the system's default handler.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/notices.h"
#include "url/url.h"

namespace shell {

// Module paths that stay inside the application, compared as bytes.
inline constexpr std::array<std::string_view, 15> APP_PATH_PREFIXES{{
    "/meralt/",
    "/v/",
    "/bureau/",
    "/cloud/",
    "/collaboration/cloud/",
    "/partage/cloud/",
    "/prompt/",
    "/agenda/",
    "/login/",
    "/logout/",
    "/session-locked/",
    "/invitation/accept/",
    "/inscription/",
    "/static/",
    "/media/",
}};

// Reserved routes, meaningful on the platform origin only.
inline constexpr std::string_view SETTINGS_ROUTE = "/__orva_desktop_server_settings__";
// The route of the update banner's accept button.
inline constexpr std::string_view UPDATE_INSTALL_ROUTE = update::INSTALL_ROUTE;

// True for exactly "/" and for every path that begins with one of
// APP_PATH_PREFIXES. The empty path is false.
bool is_app_path(std::string_view path);

// What the shell does besides allowing or refusing a request.
enum class NavigationEffect {
  none,
  show_launcher_drawer,  // show_launcher with the servers drawer
  spawn_update_install,  // start installing the pending update
  open_external,         // hand the address to open_external
  spawn_popup,           // open the address in a new pop-up window
};

struct NavigationDecision {
  bool allow = false;
  NavigationEffect effect = NavigationEffect::none;
  bool operator==(const NavigationDecision&) const = default;
};

// The policy for a navigation request of a platform window whose platform
// origin is `platform_origin`. Query and fragment play no part.
NavigationDecision navigation_decision(const url::Url& address, const url::Origin& platform_origin);

// The policy for a new-window request: a pop-up for an allowed path of the
// platform origin, else the default handler. The engine's own window is always
// refused (allow is always false).
NavigationDecision new_window_decision(const url::Url& address, const url::Origin& platform_origin);

// A program to start, each argument passed whole.
struct ExternalCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const ExternalCommand&) const = default;
};

// The Windows command that hands `address` to the user's default handler, or
// nothing when the address is ignored:
// - the macOS microphone settings address: nothing;
// - "ms-settings:privacy-microphone": explorer with that single argument;
// - schemes other than tel, http, https and mailto: nothing;
// - a serialisation holding a control character: nothing;
// - else rundll32 "url.dll,FileProtocolHandler" <serialisation>.
std::optional<ExternalCommand> open_external_command(const url::Url& address);

// The command that carries out `command` on this system: the rundll32 form
// becomes xdg-open <address>; the explorer form (Windows settings) has no
// equivalent and gives nothing. The caller starts the program detached, with
// each argument separate, no shell, and does not wait for it.
std::optional<ExternalCommand> platform_launch_for(const ExternalCommand& command);

}  // namespace shell
