// Where downloads of platform pages are saved, and the notices shown in the
// page through its alert object ORVAAlerts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/window.h"
#include "url/url.h"

namespace shell {

// File name used when the address gives none.
inline constexpr std::string_view FALLBACK_FILE_NAME = "telechargement-orva";
// Name used in the end notices when the download was never recorded.
inline constexpr std::string_view FALLBACK_SHOWN_NAME = "le fichier";

// The destination of a requested download. An absolute `proposed` path is
// kept. Otherwise the file goes into `downloads_folder` (or `temp_folder` when
// the Downloads folder could not be resolved) under the last segment of the
// address's path, unchanged (percent escapes kept), or FALLBACK_FILE_NAME when
// the address has no such segment or it is empty; when that path is taken,
// under the first free numbered form of the name ("name (1).ext", …), so that
// no file is replaced.
std::filesystem::path download_destination(const url::Url& address, const std::filesystem::path& proposed,
                                           const std::optional<std::filesystem::path>& downloads_folder,
                                           const std::filesystem::path& temp_folder,
                                           const host::PathTaken& taken);

// The file name of a destination as UTF-8 text (invalid sequences become
// U+FFFD); empty when the destination has no file name.
std::string shown_name(const std::filesystem::path& destination);

// "Téléchargement de « name » dans votre dossier Téléchargements…"
std::string download_requested_notice(std::string_view name);
// "« name » est enregistré dans Téléchargements."
std::string download_saved_notice(std::string_view name);
// "Le téléchargement de « name » a échoué."
std::string download_failed_notice(std::string_view name);

// The text as a JSON string literal: between double quotes, with '"' and '\'
// escaped, control characters below U+0020 as \b \t \n \f \r or \u00xx (lower
// case hex), and every other character unescaped; bytes that are not UTF-8
// become U+FFFD.
std::string json_string_literal(std::string_view text);

// The methods of the page's alert object.
enum class AlertKind { info, success, error };
std::string_view alert_kind_name(AlertKind kind);

// The script that calls ORVAAlerts.<kind>(message) when the page has that
// method, and does nothing otherwise.
std::string page_alert_script(AlertKind kind, std::string_view message);

}  // namespace shell
