// A page's print requests (window.print()). Internal to the Qt side (host/,
// desktop/, page/).
#pragma once

#include <QString>

namespace host::detail {

class WebWindow;

// The page's print requests open the print dialog for the page when the
// window's options allow printing; otherwise they are dropped (the page does
// not wait for them). After each cancel of the dialog, the page's requests
// are dropped for a while that doubles with each cancel in a row (2 seconds,
// 4, … at most 32: prompts.h), whatever the user clicks in the page or its
// frames. The dialog blocks the page, not the window's menus nor its close
// button, which cancels it.
void install_page_printing(WebWindow& window);

// The user navigated the window's top frame: the page's print requests count
// from the start again.
void note_user_navigation_for_printing(WebWindow& window);

// The document name of a print of a page with this title. The print dialog
// proposes "<document name>.pdf" in the user's folder and names that path in
// its question about an existing file, which the toolkit reads as markup when
// it looks like markup; so the name holds no folder separator, no "<" or ">"
// and no control character (each becomes "_") and is cut to at most 200 bytes
// of UTF-8, at a character boundary.
QString print_document_name(const QString& title);

}  // namespace host::detail
