#include "shell/downloads.h"

#include <nlohmann/json.hpp>

namespace shell {

namespace {

// A last path segment that is safe to use as a file name on its own.
bool usable_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string quoted(std::string_view name) {
  std::string out = "« ";
  out += name;
  out += " »";
  return out;
}

}  // namespace

std::filesystem::path download_destination(const url::Url& address, const std::filesystem::path& proposed,
                                           const std::optional<std::filesystem::path>& downloads_folder,
                                           const std::filesystem::path& temp_folder,
                                           const host::PathTaken& taken) {
  if (proposed.is_absolute()) return proposed;
  const std::filesystem::path& folder = downloads_folder ? *downloads_folder : temp_folder;
  const auto segments = address.path_segments();
  std::string name;
  if (!segments.empty() && usable_file_name(segments.back())) {
    name = segments.back();
  } else {
    name = FALLBACK_FILE_NAME;
  }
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

std::string json_string_literal(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD rather than an exception.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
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
  script += json_string_literal(message);
  script += ");";
  return script;
}

}  // namespace shell
