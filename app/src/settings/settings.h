// The settings store: desktop-settings.json in the configuration folder, read
// once at start-up and written in full after each change.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/records.h"

namespace settings {

inline constexpr const char* SETTINGS_FILE = "desktop-settings.json";
inline constexpr const char* SETTINGS_TMP_FILE = "desktop-settings.json.tmp";
inline constexpr const char* SEED_FILE = "server-url.txt";
inline constexpr const char* SEED_ENV = "ORVA_APP_URL";

// The three sentences of a failed save.
inline constexpr const char* ERR_CONFIG_DIR = "Répertoire de configuration indisponible.";
inline constexpr const char* ERR_SERIALIZE = "Réglages non sérialisables.";
inline constexpr const char* ERR_WRITE = "Configuration non enregistrable.";

// Reads desktop-settings.json of the folder. A missing, unreadable, non-UTF-8
// or invalid file gives the defaults (and stays on disk untouched). Then drops
// the servers whose address is not canonical and clamps zoom (0.5..2.0),
// width (860..7680) and height (640..4320). Never fails, never writes.
Settings load_settings(const std::filesystem::path& config_dir);

// When no server is saved: seeds one from server-url.txt of the folder (its
// text exactly as read), or, only when that file cannot be read as UTF-8, from
// the environment variable ORVA_APP_URL. The address is normalised; on any
// failure nothing is seeded. The seeded server becomes active.
void seed_first_server(const std::filesystem::path& config_dir, Settings& settings);

// Start-up repair: `active` becomes empty when no server is saved, else the
// first server's address when it names none of them; `version` becomes 1.
void repair_settings(Settings& settings);

// The file's text, or ERR_SERIALIZE when a text is not valid UTF-8 or a window
// value is not finite.
std::expected<std::string, std::string> serialize_settings(const Settings& settings);

// Writes the settings: creates the folder, writes desktop-settings.json.tmp in
// full, flushes it to disk and renames it over desktop-settings.json (the
// temporary name is the one files::replace_file gives). Nothing on success, else one
// of the three sentences above. The caller holds the settings lock.
std::optional<std::string> save_settings(const std::filesystem::path& config_dir, const Settings& settings);

// An independent copy of a server list.
std::vector<ServerProfile> clone_server_list(const std::vector<ServerProfile>& servers);

// Whole seconds since 1970-01-01 00:00 UTC of the wall clock; 0 before 1970.
std::uint64_t now_secs();
// The same for a given instant.
std::uint64_t secs_since_1970(std::chrono::system_clock::time_point instant);

}  // namespace settings
