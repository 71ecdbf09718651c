// What a window's page may ask of the user through the engine: permissions,
// HTTP sign-in, script dialogs (alert, confirm, prompt, the leave-page
// question) and the file chooser; and the page's desktop notifications.
// Internal to the Qt side (host/, desktop/, page/).
//
// Only pages and frames of an origin that the window's options' `may_ask`
// admits ask the user; every other request is refused, or a script dialog
// dismissed, without a prompt. Prompts and dialogs block the window's page,
// not its menus nor the other windows, and never the way out: the window's
// close button and the application's Exit work while any of them is open and
// count as a refusal or a cancel.
//
// - Permissions get one prompt at a time per window; an answer holds for its
//   origin and kind until the program ends (microphone and camera together
//   follow the answers given to each); closing the prompt blocks. A new page
//   withdraws what is still pending. The engine asks for pointer lock in the
//   top frame's name whatever frame made the request: only a call that a
//   document of the top frame's origin recorded is asked (asking_frame.h),
//   and only within the user's click or key press in the top frame's own
//   documents, once per gesture (Escape gives the pointer back for good).
// - Screen sharing asks for every share, and only within the user's click or
//   key press in the top frame's own documents, once per gesture. The window
//   then shows the share, and a button that stops it, until the document
//   that asked has gone: nothing the page says ends that notice.
// - The file chooser opens in the home folder, or the one the user last
//   chose files in, and its title names the site that asks, or says that a
//   frame of another site does (asking_frame.h).
// - Sign-in: the engine must have its answer before its request returns,
//   and waiting for the user there would stop every window's network. So a
//   request is answered "no sign-in" at once (the page shows the server's
//   answer) and the prompt opens beside it; when the user signs in, the page
//   is loaded again and that server and realm get the user's credentials,
//   once. While a server's prompt is open it asks for nothing more; once the
//   user has cancelled, it asks for nothing (any realm) until the user goes
//   to another page or reloads. No credential is kept longer than that.
// - Script dialogs and the file chooser wait for the user, as a page
//   expects; script dialogs are in French.
//   From the second one since the user's last navigation, a dialog offers to
//   stop the page's further dialogs until it navigates; stopped dialogs, and
//   those of frames that may not ask, are dismissed at once (the leave-page
//   question then lets the page go).
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <chrono>
#include <functional>

namespace host::detail {

struct AppCore;
class WebWindow;

// Main thread, once per window, after its page exists. Also shows the
// notifications of every page of the window's profile on the desktop.
void install_page_requests(AppCore& core, WebWindow& window);

// A navigation of the window's top frame that the engine is about to carry
// out: when the user started it (the application's own loads, and the page's
// navigations right after the user's click or key press in it), the page's
// script dialogs, sign-ins and prints count from the start again.
void note_top_navigation(WebWindow& window, QWebEnginePage::NavigationType type);

// Runs f on the main thread once no script dialog of the window's page waits
// for the user, at once when none does; `cancel` first dismisses the one on
// screen. The engine must not be driven from inside its own dialog call.
void when_no_script_dialog(WebWindow& window, std::function<void()> f, bool cancel);

}  // namespace host::detail
