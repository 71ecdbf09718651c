// A page's print requests (window.print()). Internal to the Qt side (host/,
// desktop/, page/).
#pragma once

#include <QString>

namespace host::detail {

class WebWindow;

// The page's print requests open the print dialog for the page when the
// window's options allow printing; otherwise they are dropped (the page does
// not wait for them). Once the user has cancelled the dialog, the page's
// requests are dropped for a minute unless the user clicks or presses a key
// in the page first. The dialog blocks the page, not the window's menus nor
// its close button, which cancels it.
void install_page_printing(WebWindow& window);

// The document name of a print of a page with this title. The print dialog
// proposes "<document name>.pdf" in the user's folder and names that path in
// its question about an existing file, which the toolkit reads as markup when
// it looks like markup; so the name holds no folder separator, no "<" or ">"
// and no control character (each becomes "_") and is cut to at most 200 bytes
// of UTF-8, at a character boundary.
QString print_document_name(const QString& title);

}  // namespace host::detail
