// What a window's page may ask of the window beyond navigation: printing
// (window.print()) and full screen for one of its elements. Internal to host/.
#pragma once

#include <QString>
#include <string_view>

namespace host::detail {

class WebWindow;

// The page's print requests open the print dialog for the page when the
// window's options allow printing; otherwise they are dropped (the page does
// not wait for them). Once the user has cancelled the dialog, the page's
// requests are dropped for a minute unless the user clicks or presses a key
// in the page first. The dialog blocks the page, not the window's menus nor
// its close button, which cancels it.
void install_page_printing(WebWindow& window);

// The page's elements may go full screen when the window's options allow it;
// otherwise the engine refuses the request at once. Each time an element goes
// full screen the window shows this hint for a few seconds.
void install_element_full_screen(WebWindow& window);
inline constexpr std::string_view FULL_SCREEN_HINT = "Appuyez sur Échap pour quitter le plein écran";

// The menu's Toggle Full Screen: the window leaves full screen when it is in
// it, else it goes full screen. Either way it comes back as it was
// (maximized or at its size), also when it is closed while full screen.
void toggle_window_full_screen(WebWindow& window);

// The document name of a print of a page with this title. The print dialog
// proposes "<document name>.pdf" in the user's folder and names that path in
// its question about an existing file, which the toolkit reads as markup when
// it looks like markup; so the name holds no folder separator, no "<" or ">"
// and no control character (each becomes "_") and is cut to at most 200 bytes
// of UTF-8, at a character boundary.
QString print_document_name(const QString& title);

}  // namespace host::detail
