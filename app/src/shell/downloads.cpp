#include "shell/downloads.h"

#include "text/json_string.h"
#include "text/utf8.h"

namespace shell {

namespace {

// U+0000-U+001F, U+007F-U+009F.
bool control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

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
  std::string name;
  for (char32_t c : text::decode_utf8(url::utf8_decode_lossy(proposed))) {
    // Nor the characters that turn text around: "photo<U+202E>gpj.exe"
    // would show as a picture's name.
    if (control_char(c) || text::opens_direction(c) || text::marks_direction(c)) continue;
    if (c == U'.' && name.empty()) continue;
    text::append_utf8(name, c);
  }
  return name;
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
