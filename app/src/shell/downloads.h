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

// The plain file name kept from a name that the network proposes (the
// engine's proposal, a Content-Disposition name, the address, a link's
// download attribute), so that the name shown is the name saved: only what
// follows its last slash or backslash; without control characters
// (U+0000-U+001F, U+007F-U+009F), characters that change the direction of the
// text, nor characters that show as nothing or as blank (default-ignorable
// code points such as U+200B and the Hangul fillers, other format
// characters, the line and paragraph separators U+2028 and U+2029, the
// Braille blank U+2800); other spaces (no-break, em, ideographic, …) become
// the plain space, and a run of spaces one space; without dots and spaces at
// either end, so that ".", ".." and "fin.   " lose them. Bytes that are not
// UTF-8 become U+FFFD. Empty when nothing is left.
std::string plain_file_name(std::string_view proposed);

// The destination of a requested download: always directly inside
// `downloads_folder` (or `temp_folder` when the Downloads folder could not be
// resolved), whatever folder the engine proposes. The name is the plain file
// name of `proposed` (the engine's proposal, which the page and the server
// choose); when that leaves nothing, the plain name of the last segment of the
// address's path, unchanged (percent escapes kept); else FALLBACK_FILE_NAME.
// When that path is taken, the first free numbered form of the name
// ("name (1).ext", …), so that no file is replaced; the name is shortened to
// what the file system takes.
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

// The methods of the page's alert object.
enum class AlertKind { info, success, error };
std::string_view alert_kind_name(AlertKind kind);

// The script that calls ORVAAlerts.<kind>(message) when the page has that
// method, and does nothing otherwise.
std::string page_alert_script(AlertKind kind, std::string_view message);

}  // namespace shell
