#include "shell/downloads.h"

#include <vector>

#include "text/json_string.h"

namespace shell {

namespace {

// U+0000-U+001F, U+007F-U+009F.
bool control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Appends the code point as UTF-8.
void append_utf8(std::string& out, char32_t c) {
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

// The code points of valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += 1 + extra;
  }
  return out;
}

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
  for (char32_t c : code_points(url::utf8_decode_lossy(proposed))) {
    if (control_char(c)) continue;
    if (c == U'.' && name.empty()) continue;
    append_utf8(name, c);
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
