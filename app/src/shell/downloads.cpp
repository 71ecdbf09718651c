#include "shell/downloads.h"

#include <unicode/uchar.h>

#include "text/json_string.h"
#include "text/utf8.h"

namespace shell {

namespace {

// U+0000-U+001F, U+007F-U+009F.
bool control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Characters that show as nothing, or as nothing but blank space, whatever
// the font: the Unicode default-ignorable code points (zero-width spaces and
// joiners, the Hangul fillers U+115F, U+1160, U+3164, U+FFA0, variation
// selectors, tags, …), the other format characters, the line and paragraph
// separators, and the Braille blank pattern U+2800.
bool invisible(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  const auto type = u_charType(code);
  return type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR || c == 0x2800;
}

// Spaces of another width than the plain space (no-break, em, ideographic, …).
bool other_space(char32_t c) { return c != U' ' && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

std::string quoted(std::string_view name) {
  std::string out = "« ";
  out += name;
  out += " »";
  return out;
}

}  // namespace

std::string plain_file_name(std::string_view proposed) {
  if (const auto cut = proposed.find_last_of("/\\"); cut != std::string_view::npos)
    proposed.remove_prefix(cut + 1);
  std::u32string kept;
  for (char32_t c : text::decode_utf8(url::utf8_decode_lossy(proposed))) {
    // Nor the characters that turn text around: "photo<U+202E>gpj.exe"
    // would show as a picture's name.
    if (control_char(c) || text::opens_direction(c) || text::marks_direction(c) || invisible(c)) continue;
    if (other_space(c)) c = U' ';
    // One space where there were several: "facture.pdf      .sh" pushes
    // the real extension out of sight.
    if (c == U' ' && !kept.empty() && kept.back() == U' ') continue;
    kept.push_back(c);
  }
  // Dots and spaces at either end: a leading dot hides the file, and
  // "fin.   " or " " look like another name, or none.
  const auto edge = [](char32_t c) { return c == U'.' || c == U' '; };
  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && edge(kept[begin])) ++begin;
  while (end > begin && edge(kept[end - 1])) --end;
  return text::encode_utf8(std::u32string_view(kept).substr(begin, end - begin));
}

std::filesystem::path download_destination(const url::Url& address, const std::filesystem::path& proposed,
                                           const std::optional<std::filesystem::path>& downloads_folder,
                                           const std::filesystem::path& temp_folder,
                                           const host::PathTaken& taken) {
  const std::filesystem::path& folder = downloads_folder ? *downloads_folder : temp_folder;
  std::string name = plain_file_name(proposed.native());
  if (name.empty()) {
    const auto segments = address.path_segments();
    if (!segments.empty()) name = plain_file_name(segments.back());
  }
  if (name.empty()) name = FALLBACK_FILE_NAME;
  return host::free_file_path(folder / name, taken);
}

std::string shown_name(const std::filesystem::path& destination) {
  std::filesystem::path name = destination.filename();
  // "dir/name/" names the file "name", as "dir/name" does.
  if (name.empty() && destination.has_relative_path()) name = destination.parent_path().filename();
  if (name == "." || name == "..") return "";
  return url::utf8_decode_lossy(name.native());
}

std::string download_requested_notice(std::string_view name) {
  return "Téléchargement de " + quoted(name) + " dans votre dossier Téléchargements…";
}

std::string download_saved_notice(std::string_view name) {
  return quoted(name) + " est enregistré dans Téléchargements.";
}

std::string download_failed_notice(std::string_view name) {
  return "Le téléchargement de " + quoted(name) + " a échoué.";
}

std::string_view alert_kind_name(AlertKind kind) {
  switch (kind) {
    case AlertKind::info:
      return "info";
    case AlertKind::success:
      return "success";
    case AlertKind::error:
      return "error";
  }
  return "info";
}

std::string page_alert_script(AlertKind kind, std::string_view message) {
  const std::string_view k = alert_kind_name(kind);
  std::string script = "window.ORVAAlerts&&typeof ORVAAlerts.";
  script += k;
  script += "==='function'&&ORVAAlerts.";
  script += k;
  script += "(";
  script += text::json_string(message);
  script += ");";
  return script;
}

}  // namespace shell
