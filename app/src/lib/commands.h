// The ten commands of the launcher page. Each one first checks that the caller
// is the launcher window on the local origin: the permission grant does not
// cover these commands, so this guard is all that keeps platform pages away.
//
// The state-changing cores are plain functions over the settings so that they
// can be run without any window; the handler wraps them with the guard, the
// settings lock, the save and the answer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/app.h"
#include "host/bridge.h"
#include "probe/probe.h"
#include "settings/records.h"
#include "url/url.h"

namespace lib {

inline constexpr const char* ERR_NO_LOCAL_WINDOW = "Fenêtre locale indisponible.";
inline constexpr const char* ERR_NOT_LOCAL = "Commande réservée aux réglages locaux.";
inline constexpr const char* ERR_UNKNOWN_SERVER = "Serveur inconnu sur ce poste.";
inline constexpr const char* ERR_UNKNOWN_TARGET = "Destination inconnue.";
inline constexpr const char* ERR_NO_SIGNUP = "Inscription non proposée par cette application.";

inline constexpr std::size_t MAX_SERVERS = 12;
inline constexpr std::size_t MAX_LABEL_CHARS = 60;
inline constexpr std::uint64_t CHECK_TIMEOUT_SECS = 5;
inline constexpr std::uint64_t PROBE_TIMEOUT_SECS = 10;

// What the launcher page is told about the settings.
struct DesktopState {
  std::string active;
  bool auto_open = true;
  std::vector<settings::ServerProfile> servers;
  std::string version;
  std::string os;
  bool platform_open = false;
};

// The answer of module_info.
struct ModuleInfo {
  std::string name;
  std::string start;
  std::vector<std::pair<std::string, std::string>> pages;  // id, label
  std::optional<std::string> open_server;                  // absent: none built in
};

// The state for a copy of the settings; `platform_open` as given.
DesktopState desktop_state_from(const settings::Settings& copy, bool platform_open);
// The same, looking up the window "main" now (main thread).
DesktopState desktop_state_from(const host::AppHandle& app, const settings::Settings& copy);

ModuleInfo module_info();

// Compact JSON forms, keys in field order.
std::string serialize_desktop_state(const DesktopState& state);
std::string serialize_save_server_reply(const probe::Diagnostic& diagnostic, const DesktopState& state);
std::string serialize_module_info(const ModuleInfo& info);

// The guard: nothing when the caller is the window "settings" showing the
// local origin; otherwise the sentence to reject with. `address` is absent
// when the web view's address could not be read.
std::optional<std::string> ensure_local_window(std::string_view label,
                                               const std::optional<url::Url>& address);

// The display name of a saved server: the label trimmed and cut to 60
// characters, or the host label when nothing is left.
std::string display_name(const std::optional<std::string>& label, const url::Url& address);

// save_server after a passing test: replaces any entry of that address by a
// new one put first (keeping its last_opened), cuts the list to 12 and makes
// it active.
void save_server_apply(settings::Settings& settings, const url::Url& address,
                       const std::optional<std::string>& label, const probe::Diagnostic& diagnostic,
                       std::uint64_t now);

// remove_server: removes every entry of the address (canonical when `url`
// normalises, else the text as received); the active server moves to the
// first remaining one when it was removed.
void remove_server_apply(settings::Settings& settings, std::string_view url);

// select_server: makes a saved server active, or answers the sentence.
std::expected<void, std::string> select_server_apply(settings::Settings& settings, std::string_view url);

// check_active after the test: stamps the first saved server of the tested
// address when all three steps passed. Answers whether the settings are to be
// saved (only after a passing test, also when no server matched).
bool check_active_stamp(settings::Settings& settings, const url::Url& tested,
                        const probe::Diagnostic& diagnostic, std::uint64_t now);

// The application's command handler: takes the ten commands, leaves every
// other name to the framework.
bool invoke_handler(host::AppHandle& app, host::Invoke& call);

}  // namespace lib
