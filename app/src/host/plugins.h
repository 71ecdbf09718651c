// The four plug-ins: single instance, deep links, desktop notifications and the
// updater. Each is registered with AppBuilder::plugin and initialised in order
// of registration while the application is built; the facility calls below
// work once their plug-in is registered.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "url/url.h"

namespace host::plugins {

// A later start's command line (program path first) and working folder,
// delivered to the running instance on its main thread.
using SecondInstanceHandler =
    std::function<void(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

// One running instance per user: a later start hands its arguments to the
// running one and ends with exit code 0 while the plug-in is initialised
// (before the start-up hook, before any window).
Plugin single_instance(SecondInstanceHandler on_second_instance);

// The application's URL schemes (from the context's "deep-link" settings):
// registration for the current user, the links given at start, and the event
// "deep-link://new-url" (payload: a JSON array of one link) for a later start
// whose one argument is a link of a registered scheme.
Plugin deep_link();

// Desktop notifications (freedesktop notification service on the session bus).
Plugin notification();

// The updater's configuration (public key, endpoints) from the context.
Plugin updater();

}  // namespace host::plugins

namespace host::deep_link {

inline constexpr std::string_view NEW_URL_EVENT = "deep-link://new-url";

// Registers every configured scheme for the current user; stops at the first
// failure and returns it.
std::expected<void, std::string> register_all(AppHandle& app);
// The links on the command line at start (arguments after the program path
// that parse as absolute URLs of a registered scheme); absent when there are
// none.
std::expected<std::optional<std::vector<url::Url>>, std::string> get_current(AppHandle& app);
// The configured schemes.
std::vector<std::string> schemes(AppHandle& app);

}  // namespace host::deep_link

namespace host::notification {

// Shows a desktop notification with a plain-text title and body; fails when
// the service cannot be reached.
std::expected<void, std::string> show(AppHandle& app, const std::string& title, const std::string& body);

}  // namespace host::notification

namespace host::updater {

struct Config {
  std::string pubkey;                  // Base64 of the Minisign public-key file
  std::vector<std::string> endpoints;  // as configured (empty: given at run time)
};

// The updater's configuration; fails when its plug-in is not registered or the
// context holds no updater settings.
std::expected<Config, std::string> config(AppHandle& app);

}  // namespace host::updater
