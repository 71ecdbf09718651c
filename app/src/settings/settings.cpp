/*
 * Reads and writes the settings store. Loading reads the file only when it is valid UTF-8 and
 * keeps the defaults when parsing fails, then drops non-canonical servers and clamps the window.
 * Seeding and repair then adjust the loaded Settings in place. Saving serialises and replaces the
 * file whole. A snapshot copies the live settings while their lock is held.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "files/atomic_file.h"
#include "settings/addresses.h"
#include "settings/app_state.h"
#include "settings/settings_json.h"
#include "text/utf8.h"

namespace settings {

namespace {

// The whole file as UTF-8 text; absent when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload never throws, and a missing path or a folder gives no text.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() separates a read error from the normal end of file that stops the iterator.
  if (in.bad() || !::text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

Settings load_settings(const std::filesystem::path& config_dir) {
  Settings settings;
  if (auto text = read_utf8_file(config_dir / SETTINGS_FILE)) {
    // When parsing fails, the default-constructed Settings stays as it is.
    if (auto parsed = parse_settings_json(*text)) settings = std::move(*parsed);
  }

  std::erase_if(settings.servers, [](const ServerProfile& p) { return !is_canonical_address(p.url); });

  WindowState& w = settings.window;
  // Example: a zoom of 3.0 becomes 2.0, and a width of 500 becomes 860.
  w.zoom = std::clamp(w.zoom, 0.5, 2.0);
  w.width = std::clamp(w.width, 860.0, 7680.0);
  w.height = std::clamp(w.height, 640.0, 4320.0);
  return settings;
}

void seed_first_server(const std::filesystem::path& config_dir, Settings& settings) {
  if (!settings.servers.empty()) return;

  std::optional<std::string> candidate = read_utf8_file(config_dir / SEED_FILE);
  if (!candidate) {
    const char* env = std::getenv(SEED_ENV);
    // getenv returns null when the variable is unset, and nothing is seeded then.
    if (env == nullptr || !::text::is_valid_utf8(env)) return;
    candidate = env;
  }

  auto address = normalize_server_address(*candidate);
  if (!address) return;
  ServerProfile server;
  server.url = address->href();
  server.label = host_label(*address);
  settings.active = server.url;
  settings.servers.push_back(std::move(server));
}

void repair_settings(Settings& settings) {
  // Example: with servers A and B and an active address naming neither, A becomes active.
  if (settings.servers.empty()) {
    settings.active.clear();
  } else if (std::none_of(settings.servers.begin(), settings.servers.end(),
                          [&](const ServerProfile& p) { return p.url == settings.active; })) {
    settings.active = settings.servers.front().url;
  }
  settings.version = 1;
}

std::expected<std::string, std::string> serialize_settings(const Settings& settings) {
  if (auto text = write_settings_json(settings)) return std::move(*text);
  return std::unexpected(std::string(ERR_SERIALIZE));
}

std::optional<std::string> save_settings(const std::filesystem::path& config_dir, const Settings& settings) {
  std::error_code ec;
  std::filesystem::create_directories(config_dir, ec);
  // The folder is checked again as a directory after creation, so an existing path that is not a
  // folder fails here.
  if (ec || !std::filesystem::is_directory(config_dir, ec)) return std::string(ERR_CONFIG_DIR);

  auto text = serialize_settings(settings);
  if (!text) return text.error();

  // desktop-settings.json is only ever replaced whole, by the rename of
  // desktop-settings.json.tmp, and only once both are on disk: a power cut
  // leaves the previous settings or the new ones. The temporary file is left
  // behind after a failure; the next save overwrites it.
  if (!files::replace_file(config_dir / SETTINGS_FILE, *text)) return std::string(ERR_WRITE);
  return std::nullopt;
}

std::vector<ServerProfile> clone_server_list(const std::vector<ServerProfile>& servers) { return servers; }

std::uint64_t secs_since_1970(std::chrono::system_clock::time_point instant) {
  auto since = instant.time_since_epoch();
  // Instants before 1970 give 0. duration_cast truncates, so 1.9 s gives 1.
  if (since < decltype(since)::zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t now_secs() { return secs_since_1970(std::chrono::system_clock::now()); }

Settings settings_snapshot(AppState& state) {
  // The guard holds the lock until `live` is destroyed at return, so every field is copied under
  // one lock.
  auto live = state.settings.lock();
  Settings copy;
  copy.version = live->version;
  copy.active = live->active;
  copy.auto_open = live->auto_open;
  copy.servers = clone_server_list(live->servers);
  copy.window = live->window;
  return copy;
}

}  // namespace settings
