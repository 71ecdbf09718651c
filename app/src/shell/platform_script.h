// The script installed in the top frame of every platform window: the frozen
// object ORVADesktopShell, then the toolbar script.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The operating-system name told to platform pages (lower case).
inline constexpr std::string_view PLATFORM_OS = "windows";

// "window.ORVADesktopShell=Object.freeze({version:"1.0.0",os:"windows",
// settingsRoute:"/__orva_desktop_server_settings__"});" and a line feed,
// followed by the bytes of the toolbar script (platform-toolbar.js).
std::string shell_init_script(std::string_view toolbar_js);

}  // namespace shell
