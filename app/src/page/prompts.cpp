/*
 * Builds the French texts of the prompts a page's requests open, and bounds every string that
 * comes from a page or a server before it is shown. Text is decoded into UTF-32 and encoded back,
 * so every length and cut counts Unicode scalar values, not bytes. Three helpers do the bounding
 * (one_line, shorten_middle and cut_text), and the message builders chain them; shown_site, for
 * example, is one_line followed by shorten_middle. The decision functions keep no state: the
 * caller passes in what the window knows and acts on the returned value.
 */
#include "page/prompts.h"

#include <algorithm>

#include "text/utf8.h"

namespace host {
namespace {

// PermissionKind::other, and any value outside the listed cases, falls through to the generic text
// returned after the switch.
std::string_view asked_for(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::notifications:
      return "afficher des notifications";
    case PermissionKind::location:
      return "connaître votre position";
    case PermissionKind::microphone:
      return "utiliser votre microphone";
    case PermissionKind::camera:
      return "utiliser votre caméra";
    case PermissionKind::microphone_and_camera:
      return "utiliser votre microphone et votre caméra";
    case PermissionKind::pointer_lock:
      return "masquer et bloquer le pointeur de la souris";
    case PermissionKind::screen:
      return "partager votre écran";
    case PermissionKind::screen_and_audio:
      return "partager votre écran et le son de l’ordinateur";
    case PermissionKind::other:
      break;
  }
  return "accéder à une fonction de cet ordinateur";
}

std::string quoted(std::string_view text) { return "« " + std::string(text) + " »"; }

// A site as the texts name it: on one line, its middle shortened.
std::string shown_site(std::string_view site) { return shorten_middle(one_line(site), SITE_MAX_CHARS); }

using text::append_utf8;
using text::decode_utf8;

// Requires from <= to <= chars.size(); the view's substr throws when from is past the end.
std::string encode(const std::u32string& chars, std::size_t from, std::size_t to) {
  return text::encode_utf8(std::u32string_view(chars).substr(from, to - from));
}

// The line and paragraph separators count as control characters, so one_line turns them into
// spaces and they cannot start a new line.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029; }

// Bidirectional embeddings, overrides and isolates, and the marks.
bool reorders(char32_t c) {
  // Callers drop these characters outright rather than replacing them, so the text displays in its
  // stored order.
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The range includes U+200B, so the zero-width spaces that breakable inserts also reset its run
// count if a text passes through it twice.
bool is_space(char32_t c) {
  return c == U' ' || c == U'\n' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr std::string_view ELLIPSIS = "…";

}  // namespace

// A shown_before of 0 gives a plain dialog, and 1 or more adds the offer to stop dialogs; refusal
// or a stop wins over any count.
ScriptDialogShown script_dialog_shown(bool may_ask, bool stopped, int shown_before) {
  if (!may_ask || stopped) return ScriptDialogShown::none;
  return shown_before > 0 ? ScriptDialogShown::with_stop_offer : ScriptDialogShown::plain;
}

// For example, 1 cancel holds 2 s, 2 cancels 4 s, 3 cancels 8 s and 5 or more 32 s. Doubling stops
// once the maximum is reached, so a large count cannot overflow.
std::chrono::milliseconds print_hold(int cancels) {
  if (cancels <= 0) return std::chrono::milliseconds(0);
  std::chrono::milliseconds hold = PRINT_HOLD_FIRST;
  for (int i = 1; i < cancels && hold < PRINT_HOLD_MAX; ++i) hold *= 2;
  return std::min<std::chrono::milliseconds>(hold, PRINT_HOLD_MAX);
}

// An empty since_cancel means no cancel has been counted since the last reset, so the dialog
// opens.
bool print_dialog_allowed(std::optional<std::chrono::milliseconds> since_cancel, int cancels) {
  return !since_cancel || *since_cancel >= print_hold(cancels);
}

// Refusal for a frame that may not ask is checked first, so it never receives credentials. Waiting
// credentials are checked next, so they are used even while the server is marked declined or its
// prompt is open.
SignInOutcome sign_in_outcome(bool may_ask, bool credentials_waiting, bool server_declined,
                              bool server_prompt_open) {
  if (!may_ask) return SignInOutcome::refused;
  if (credentials_waiting) return SignInOutcome::credentials;
  if (server_declined || server_prompt_open) return SignInOutcome::refused;
  return SignInOutcome::refused_and_prompt;
}

std::string site_label(const url::Origin& origin) {
  std::string label = origin.host;
  if (origin.port) {
    label += ':';
    label += std::to_string(*origin.port);
  }
  return label;
}

bool answer_kept(PermissionKind kind) {
  return kind != PermissionKind::screen && kind != PermissionKind::screen_and_audio;
}

std::string permission_question(std::string_view site, PermissionKind kind) {
  return quoted(shown_site(site)) + " demande à " + std::string(asked_for(kind)) +
         (answer_kept(kind)
              ? ".\nVotre réponse vaut pour ce site jusqu’à la fermeture de l’application."
              : ".\nVotre réponse ne vaut que pour ce partage, que vous pourrez arrêter depuis la "
                "fenêtre.");
}

std::string screen_shared_message(std::string_view site) {
  return "Votre écran est partagé avec " + quoted(shown_site(site)) + ".";
}

std::string file_chooser_title(std::string_view site, FileChoice choice, bool other_frame) {
  std::string title;
  switch (choice) {
    case FileChoice::file:
      title = "Choisir un fichier pour ";
      break;
    case FileChoice::files:
      title = "Choisir des fichiers pour ";
      break;
    case FileChoice::folder:
      title = "Choisir un dossier pour ";
      break;
    case FileChoice::save:
      title = "Enregistrer un fichier pour ";
      break;
  }
  // The phrase goes before the quoted site, which stays the site of the window's page.
  if (other_frame) title += "un cadre d’un autre site dans ";
  return title + quoted(shown_site(site));
}

// Only the site is bounded here; the body is appended unchanged.
std::string page_notification_body(std::string_view site, std::string_view body) {
  std::string text = shown_site(site);
  if (!body.empty()) {
    text += '\n';
    text += body;
  }
  return text;
}

std::string sign_in_message(std::string_view site, std::string_view realm, bool proxy) {
  const std::string who = quoted(shown_site(site));
  std::string text = proxy ? "Le serveur mandataire " + who : who;
  text += " demande votre nom d’utilisateur et votre mot de passe.";
  // When the realm is empty after one_line, the second line is left out entirely.
  const std::string shown_realm = shorten_middle(one_line(realm), REALM_MAX_CHARS);
  if (!shown_realm.empty())
    text +=
        std::string(proxy ? "\nLe serveur mandataire" : "\nLe site") + " indique : " + quoted(shown_realm);
  return text;
}

std::string script_dialog_source(std::string_view site) { return quoted(shown_site(site)) + " indique :"; }

// A CR directly before an LF is skipped, so CR LF yields a single break. A lone CR becomes an LF,
// and reordering characters are dropped before cut_text applies its limits.
std::string script_dialog_message(std::string_view message) {
  std::string lines;
  const auto chars = decode_utf8(message);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == U'\r') {
      if (i + 1 < chars.size() && chars[i + 1] == U'\n') continue;
      c = U'\n';
    }
    if (c == U'\n') {
      lines += '\n';
    } else if (reorders(c)) {
      continue;
    } else {
      append_utf8(lines, is_control(c) ? U' ' : c);
    }
  }
  return cut_text(lines, MESSAGE_MAX_CHARS, MESSAGE_MAX_LINES);
}

// The value is cut without an ellipsis, so the field holds exactly the first VALUE_MAX_CHARS
// characters.
std::string script_dialog_value(std::string_view value) {
  const auto chars = decode_utf8(one_line(value));
  return encode(chars, 0, std::min(chars.size(), VALUE_MAX_CHARS));
}

// For example, with 20 characters and max_chars 10: kept is 9, head 3 and tail 6, giving 3
// characters, "…" and 6 characters, 10 in all. A max_chars of 1 gives just "…".
std::string shorten_middle(std::string_view text, std::size_t max_chars) {
  const auto chars = decode_utf8(text);
  if (chars.size() <= max_chars) return encode(chars, 0, chars.size());
  if (max_chars == 0) return {};
  const std::size_t kept = max_chars - 1;
  const std::size_t head = kept / 3;
  const std::size_t tail = kept - head;
  return encode(chars, 0, head) + std::string(ELLIPSIS) + encode(chars, chars.size() - tail, chars.size());
}

// The cut falls on the max_lines-th line break, which is itself dropped. With max_lines 0 the
// counter never equals it, so there is no line limit. The "…" is added whenever anything was cut.
std::string cut_text(std::string_view text, std::size_t max_chars, std::size_t max_lines) {
  const auto chars = decode_utf8(text);
  std::size_t end = std::min(chars.size(), max_chars);
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (chars[i] == U'\n' && ++breaks == max_lines) {
      end = i;
      break;
    }
  }
  std::string out = encode(chars, 0, end);
  if (end < chars.size()) out += ELLIPSIS;
  return out;
}

std::string one_line(std::string_view text) {
  std::string out;
  for (char32_t c : decode_utf8(text)) {
    if (reorders(c)) continue;
    append_utf8(out, is_control(c) ? U' ' : c);
  }
  return out;
}

// A run of 0 inserts nothing. With run 3, "abcdef" becomes "abc", U+200B, "def": the mark goes
// only before a further non-space character, never at the end.
std::string breakable(std::string_view text, std::size_t run) {
  std::string out;
  std::size_t unbroken = 0;
  for (char32_t c : decode_utf8(text)) {
    if (is_space(c)) {
      unbroken = 0;
    } else if (run && unbroken == run) {
      append_utf8(out, 0x200B);
      unbroken = 0;
    }
    if (!is_space(c)) ++unbroken;
    append_utf8(out, c);
  }
  return out;
}

// On invalid UTF-8 each byte becomes the code point of its value (U+0000 to U+00FF), which reads
// the whole realm as Latin-1.
std::string realm_text(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (char b : bytes) append_utf8(out, static_cast<unsigned char>(b));
  return out;
}

}  // namespace host
