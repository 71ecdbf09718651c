/*
 * Decides whether a platform window may load an address and what the shell does instead, and turns
 * an address meant for the default handler into a program with separate arguments.
 * navigation_decision and new_window_decision both use is_app_path to separate in-app paths from
 * everything else. open_external_command builds the Windows form, and platform_launch_for then
 * maps that form to the local opener. No state is kept, and each function depends only on its
 * arguments.
 */
#include "shell/navigation.h"

#include "shell/deep_link.h"

namespace shell {

namespace {

constexpr std::string_view MACOS_MICROPHONE_SETTINGS =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
constexpr std::string_view WINDOWS_MICROPHONE_SETTINGS = "ms-settings:privacy-microphone";
constexpr std::string_view FILE_PROTOCOL_HANDLER = "url.dll,FileProtocolHandler";

}  // namespace

// Prefixes are matched as plain bytes, not as path segments: "/static/x" passes, but "/static" (no
// trailing slash) does not.
bool is_app_path(std::string_view path) {
  if (path == "/") return true;
  for (const auto prefix : APP_PATH_PREFIXES) {
    if (path.starts_with(prefix)) return true;
  }
  return false;
}

NavigationDecision navigation_decision(const url::Url& address, const url::Origin& platform_origin) {
  // The reserved routes are tested before the prefixes, so they count only on the platform origin.
  // The same path on another http origin goes to the default handler.
  if (address.origin() == platform_origin) {
    const std::string path = address.path();
    if (path == SETTINGS_ROUTE) return {false, NavigationEffect::show_launcher_drawer};
    if (path == UPDATE_INSTALL_ROUTE) return {false, NavigationEffect::spawn_update_install};
    if (is_app_path(path)) return {true, NavigationEffect::none};
    return {false, NavigationEffect::open_external};
  }
  const std::string scheme = address.scheme();
  // Only the exact serialisation "about:blank" loads. "about:blank#x" is refused, with no effect.
  if (scheme == "about") return {address.href() == "about:blank", NavigationEffect::none};
  if (scheme == "data") return {false, NavigationEffect::none};
  return {false, NavigationEffect::open_external};
}

NavigationDecision new_window_decision(const url::Url& address, const url::Origin& platform_origin) {
  if (address.origin() == platform_origin && is_app_path(address.path())) {
    return {false, NavigationEffect::spawn_popup};
  }
  return {false, NavigationEffect::open_external};
}

std::optional<ExternalCommand> open_external_command(const url::Url& address) {
  const std::string& s = address.href();
  // This compares the full serialisation, so an added query misses both special cases and the
  // address falls to the scheme check.
  if (s == MACOS_MICROPHONE_SETTINGS) return std::nullopt;
  if (s == WINDOWS_MICROPHONE_SETTINGS) {
    return ExternalCommand{"explorer", {std::string(WINDOWS_MICROPHONE_SETTINGS)}};
  }
  const std::string scheme = address.scheme();
  if (scheme != "tel" && scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
  if (has_control_char(s)) return std::nullopt;
  return ExternalCommand{"rundll32", {std::string(FILE_PROTOCOL_HANDLER), s}};
}

std::optional<ExternalCommand> platform_launch_for(const ExternalCommand& command) {
  // Only the exact shape is recognised: rundll32 with two arguments, the first being the handler
  // name. The explorer form gives nothing.
  if (command.program == "rundll32" && command.args.size() == 2 && command.args[0] == FILE_PROTOCOL_HANDLER) {
    return ExternalCommand{"xdg-open", {command.args[1]}};
  }
  return std::nullopt;
}

}  // namespace shell
