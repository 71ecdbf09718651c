/*
 * Builds the French texts of the permission, sign-in and script-dialog prompts, and decides when
 * such prompts are shown. Text from a page is first decoded to code points by decode, which turns
 * each malformed byte into U+FFFD. It is then cleaned by one_line or script_dialog_message, which
 * drop bidirectional reordering characters and turn controls into spaces. shorten_middle or
 * cut_text then cut it, with limits counted in characters, not bytes, and append and encode write
 * the result back as UTF-8.
 */
#include "host/prompts.h"

#include <vector>

namespace host {
namespace {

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
  // Reached for other and for any value outside the listed cases.
  return "accéder à une fonction de cet ordinateur";
}

std::string quoted(std::string_view text) { return "« " + std::string(text) + " »"; }

constexpr char32_t REPLACEMENT = 0xFFFD;

// The characters of UTF-8 text; a byte that does not start a well-formed
// sequence counts as one U+FFFD.
std::vector<char32_t> decode(std::string_view s, bool* well_formed = nullptr) {
  if (well_formed) *well_formed = true;
  std::vector<char32_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 gives 2. A stray continuation byte, or 0xF8 and above,
    // gives 0, which fails below.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    bool ok = len != 0 && i + len <= s.size();
    // For example, 0xC3 0xA9 starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      ok = (cont & 0xC0) == 0x80;
      c = (c << 6) | (cont & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // least[len] is the smallest value that needs len bytes, so C0 80 decodes to 0 and is rejected
    // as overlong.
    if (ok && (c < least[len] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) ok = false;
    if (!ok) {
      if (well_formed) *well_formed = false;
      out.push_back(REPLACEMENT);
      // Advances one byte only, so a three-byte sequence cut off after two bytes yields two
      // U+FFFD.
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

// Expects c to be at most 0x10FFFF, which decode's output and the values the callers here pass
// respect.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string encode(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) append(out, chars[i]);
  return out;
}

// Tab and newline count as controls too, so one_line flattens line breaks into spaces.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029; }

// Bidirectional embeddings, overrides and isolates, and the marks.
bool reorders(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool is_space(char32_t c) {
  return c == U' ' || c == U'\n' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr std::string_view ELLIPSIS = "…";

}  // namespace

ScriptDialogShown script_dialog_shown(bool may_ask, bool stopped, int shown_before) {
  if (!may_ask || stopped) return ScriptDialogShown::none;
  return shown_before > 0 ? ScriptDialogShown::with_stop_offer : ScriptDialogShown::plain;
}

bool print_dialog_allowed(std::optional<std::chrono::milliseconds> since_cancel, bool input_since_cancel) {
  // Allowed when there was no cancel, when the quiet period has passed, or when the user gave
  // input since the cancel.
  return !since_cancel || *since_cancel >= PRINT_QUIET_AFTER_CANCEL || input_since_cancel;
}

SignInOutcome sign_in_outcome(bool may_ask, bool credentials_waiting, bool server_declined,
                              bool server_prompt_open) {
  if (!may_ask) return SignInOutcome::refused;
  // Order matters: waiting credentials are used even if the server declined before. Otherwise a
  // prompt opens only when none is open and the server has not declined.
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

std::string permission_question(std::string_view site, PermissionKind kind) {
  return quoted(shorten_middle(one_line(site), SITE_MAX_CHARS)) + " demande à " +
         std::string(asked_for(kind)) +
         ".\nVotre réponse vaut pour ce site jusqu’à la fermeture de l’application.";
}

std::string sign_in_message(std::string_view site, std::string_view realm, bool proxy) {
  const std::string who = quoted(shorten_middle(one_line(site), SITE_MAX_CHARS));
  std::string text = proxy ? "Le serveur mandataire " + who : who;
  text += " demande votre nom d’utilisateur et votre mot de passe.";
  // The realm is cleaned and shortened before the emptiness check, so a realm made only of
  // bidirectional marks is left out.
  const std::string shown_realm = shorten_middle(one_line(realm), REALM_MAX_CHARS);
  if (!shown_realm.empty())
    text +=
        std::string(proxy ? "\nLe serveur mandataire" : "\nLe site") + " indique : " + quoted(shown_realm);
  return text;
}

std::string script_dialog_source(std::string_view site) {
  return quoted(shorten_middle(one_line(site), SITE_MAX_CHARS)) + " indique :";
}

std::string script_dialog_message(std::string_view message) {
  std::string lines;
  const auto chars = decode(message);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    // CR LF becomes one line break, and so does a lone CR. Newlines are handled here, before
    // is_control would turn them into spaces.
    if (c == U'\r') {
      if (i + 1 < chars.size() && chars[i + 1] == U'\n') continue;
      c = U'\n';
    }
    if (c == U'\n') {
      lines += '\n';
    } else if (reorders(c)) {
      continue;
    } else {
      append(lines, is_control(c) ? U' ' : c);
    }
  }
  return cut_text(lines, MESSAGE_MAX_CHARS, MESSAGE_MAX_LINES);
}

std::string script_dialog_value(std::string_view value) {
  const auto chars = decode(one_line(value));
  // Cut without an ellipsis.
  return encode(chars, 0, std::min(chars.size(), VALUE_MAX_CHARS));
}

std::string shorten_middle(std::string_view text, std::size_t max_chars) {
  const auto chars = decode(text);
  if (chars.size() <= max_chars) return encode(chars, 0, chars.size());
  if (max_chars == 0) return {};
  // One character goes to the ellipsis, and a third of the rest is kept from the start. For 10
  // characters and a maximum of 7: kept 6, head 2, tail 4, giving 2 + … + 4 = 7 characters.
  const std::size_t kept = max_chars - 1;
  const std::size_t head = kept / 3;
  const std::size_t tail = kept - head;
  return encode(chars, 0, head) + std::string(ELLIPSIS) + encode(chars, chars.size() - tail, chars.size());
}

std::string cut_text(std::string_view text, std::size_t max_chars, std::size_t max_lines) {
  const auto chars = decode(text);
  std::size_t end = std::min(chars.size(), max_chars);
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < end; ++i) {
    // Stops at the max_lines-th break, keeping at most max_lines lines: with 2, "a\nb\nc" ends at
    // index 3 and gives "a\nb…". A max_lines of 0 never matches, so only max_chars limits the
    // text.
    if (chars[i] == U'\n' && ++breaks == max_lines) {
      end = i;
      break;
    }
  }
  std::string out = encode(chars, 0, end);
  // The ellipsis is added only when something was cut, so the result can be one character longer
  // than max_chars.
  if (end < chars.size()) out += ELLIPSIS;
  return out;
}

std::string one_line(std::string_view text) {
  std::string out;
  for (char32_t c : decode(text)) {
    if (reorders(c)) continue;
    append(out, is_control(c) ? U' ' : c);
  }
  return out;
}

std::string breakable(std::string_view text, std::size_t run) {
  std::string out;
  std::size_t unbroken = 0;
  for (char32_t c : decode(text)) {
    if (is_space(c)) {
      unbroken = 0;
    } else if (run && unbroken == run) {
      append(out, 0x200B);
      unbroken = 0;
    }
    if (!is_space(c)) ++unbroken;
    append(out, c);
  }
  return out;
}

std::string realm_text(std::string_view bytes) {
  bool utf8 = false;
  decode(bytes, &utf8);
  // Well-formed UTF-8 is kept as it is; otherwise each byte is taken as the Latin-1 character of
  // the same value, so 0xE9 becomes é.
  if (utf8) return std::string(bytes);
  std::string out;
  for (char b : bytes) append(out, static_cast<unsigned char>(b));
  return out;
}

}  // namespace host
