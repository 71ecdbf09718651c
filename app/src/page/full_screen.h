// Full screen: for one of a page's elements, and for the whole window from
// the menu. Internal to the Qt side (host/, desktop/, page/).
#pragma once

#include <string_view>

namespace host::detail {

class WebWindow;

// The page's elements may go full screen when the window's options allow it;
// otherwise the engine refuses the request at once. Each time an element goes
// full screen the window shows this hint for a few seconds.
void install_element_full_screen(WebWindow& window);
inline constexpr std::string_view FULL_SCREEN_HINT = "Appuyez sur Échap pour quitter le plein écran";

// The menu's Toggle Full Screen: the window leaves full screen when it is in
// it, else it goes full screen. Either way it comes back as it was
// (maximized or at its size), also when it is closed while full screen.
void toggle_window_full_screen(WebWindow& window);

}  // namespace host::detail
