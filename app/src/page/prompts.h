// The texts of the prompts that a page's requests open: permissions
// (microphone, camera, notifications, …), HTTP sign-in and the page's own
// script dialogs (alert, confirm, prompt, the leave-page question).
//
// Every text that comes from a page or a server (a message, a realm, a
// prompt's value, a host name) is shown as plain text and bounded here before
// it reaches a widget: a page cannot make a prompt speak in markup, grow past
// its window or hide the end of the host name that tells who asks.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace host {

// What a page asks for.
enum class PermissionKind {
  notifications,
  location,
  microphone,
  camera,
  microphone_and_camera,
  pointer_lock,
  screen,
  screen_and_audio,
  other,
};

// The site as the prompts name it: its host, followed by a colon and the port
// when the port is not the scheme's default.
std::string site_label(const url::Origin& origin);

// Whether the user's answer to a request of this kind holds for its site
// until the program ends (screen sharing: each share asks anew).
bool answer_kept(PermissionKind kind);

// "« <site> » demande à <what it asks for>." and a line on how long the answer
// holds.
std::string permission_question(std::string_view site, PermissionKind kind);

// The line that the window shows while it shares the screen with the site.
std::string screen_shared_message(std::string_view site);

// What the file chooser is for.
enum class FileChoice { file, files, folder, save };
// The file chooser's title (before " — <product name>"): what to choose, and
// for whom: the site of the window's page, or a frame of another site in it.
std::string file_chooser_title(std::string_view site, FileChoice choice, bool other_frame);

// A page's desktop notification names its site on the first line of its
// body, before the page's own text (bounded already): no page can pass for
// the application's own notices.
std::string page_notification_body(std::string_view site, std::string_view body);

// The sign-in prompt's message for a site (or, when `proxy`, a proxy server)
// and the realm it names (left out when empty). `realm` is the server's text,
// already decoded (see realm_text).
std::string sign_in_message(std::string_view site, std::string_view realm, bool proxy);

// The line above a script dialog's message: "« <site> » indique :".
std::string script_dialog_source(std::string_view site);

// A script dialog's message as shown: line breaks kept (CR LF and CR become
// LF), every other control character a space, cut to MESSAGE_MAX_CHARS
// characters and MESSAGE_MAX_LINES lines.
std::string script_dialog_message(std::string_view message);

// The value a prompt() proposes, as its field shows it: one line, at most
// VALUE_MAX_CHARS characters.
std::string script_dialog_value(std::string_view value);

// --- Text rules (UTF-8 in and out; a byte that is not UTF-8 becomes U+FFFD;
// lengths count Unicode scalar values).

// The text when it has at most `max_chars` characters; otherwise its start,
// "…" and its end, `max_chars` characters in all, with two thirds kept from
// the end: the end of a host name says who it is.
std::string shorten_middle(std::string_view text, std::size_t max_chars);

// The text cut after `max_chars` characters or before its `max_lines`-th line
// break, whichever comes first, followed by "…" when anything was cut.
std::string cut_text(std::string_view text, std::size_t max_chars, std::size_t max_lines);

// The text on one line: control characters (C0, DEL, C1) and the line and
// paragraph separators become spaces, and the characters that reorder text
// (bidirectional embeddings, overrides and isolates) are removed.
std::string one_line(std::string_view text);

// The text with a zero-width space after every `run` characters that follow
// one another without a space, so that a label can wrap any long word.
std::string breakable(std::string_view text, std::size_t run);

// A realm as the server sent it: the engine hands its bytes one per
// character (Latin-1). Bytes that form UTF-8 are read as UTF-8 (the usual
// case today), any other as Latin-1.
std::string realm_text(std::string_view bytes);

// --- What a page's request gets, from what the window knows of it.

// A script dialog: none (dismissed at once), or shown, from the second since
// the user last navigated with the offer to stop the page's further dialogs.
enum class ScriptDialogShown { none, plain, with_stop_offer };
// `may_ask`: the requesting frame's origin may ask the user; `stopped`: the
// user stopped the page's dialogs; `shown_before`: the dialogs shown since the
// user last navigated.
ScriptDialogShown script_dialog_shown(bool may_ask, bool stopped, int shown_before);

// After the user has cancelled the print dialog, a page's print requests
// are dropped for a while, whatever the user clicks in the page: 2 seconds
// after the first cancel, twice as long after each further one, at most 32
// seconds. A navigation of the user, or a print the user went through with,
// counts from the start again.
inline constexpr std::chrono::seconds PRINT_HOLD_FIRST{2};
inline constexpr std::chrono::seconds PRINT_HOLD_MAX{32};
// How long print requests are dropped after the `cancels`-th cancel in a row
// (0: none).
std::chrono::milliseconds print_hold(int cancels);
// Whether a print request opens the print dialog: `since_cancel` is how long
// ago the user last cancelled it (none: never, or printed since), `cancels`
// the cancels in a row so far.
bool print_dialog_allowed(std::optional<std::chrono::milliseconds> since_cancel, int cancels);

// A sign-in request of a server (site or proxy, host and port) that may ask
// gets the credentials the user typed for its realm when they wait for it;
// otherwise it is refused at once (the page shows the server's answer), and a
// prompt opens unless the user cancelled the server's sign-in since the last
// navigation or the server's prompt is already open.
enum class SignInOutcome { credentials, refused, refused_and_prompt };
SignInOutcome sign_in_outcome(bool may_ask, bool credentials_waiting, bool server_declined,
                              bool server_prompt_open);

inline constexpr std::size_t SITE_MAX_CHARS = 60;
inline constexpr std::size_t REALM_MAX_CHARS = 100;
inline constexpr std::size_t MESSAGE_MAX_CHARS = 1000;
inline constexpr std::size_t MESSAGE_MAX_LINES = 20;
inline constexpr std::size_t VALUE_MAX_CHARS = 1000;
// Characters without a space after which a prompt's label may wrap.
inline constexpr std::size_t UNBROKEN_MAX_CHARS = 30;

inline constexpr std::string_view ALLOW_LABEL = "Autoriser";
inline constexpr std::string_view BLOCK_LABEL = "Bloquer";
inline constexpr std::string_view SIGN_IN_LABEL = "Se connecter";
inline constexpr std::string_view CANCEL_LABEL = "Annuler";
inline constexpr std::string_view OK_LABEL = "OK";
inline constexpr std::string_view LEAVE_LABEL = "Quitter";
inline constexpr std::string_view STOP_SHARING_LABEL = "Arrêter le partage";
inline constexpr std::string_view USER_LABEL = "Nom d’utilisateur";
inline constexpr std::string_view PASSWORD_LABEL = "Mot de passe";
inline constexpr std::string_view STOP_DIALOGS_LABEL =
    "Empêcher cette page d’ouvrir d’autres boîtes de dialogue";
inline constexpr std::string_view LEAVE_PAGE_MESSAGE =
    "Les modifications que vous avez apportées ne seront peut-être pas enregistrées.";
// Window titles: "<title> — <product name>".
inline constexpr std::string_view PERMISSION_TITLE = "Autorisation";
inline constexpr std::string_view SIGN_IN_TITLE = "Connexion";
inline constexpr std::string_view SCRIPT_DIALOG_TITLE = "Message de la page";
inline constexpr std::string_view LEAVE_PAGE_TITLE = "Quitter la page ?";

}  // namespace host
