// The four plug-ins: single instance, deep links, desktop notifications and the
// updater. Each is registered with AppBuilder::plugin and initialised in order
// of registration while the application is built; the facility calls below
// work once their plug-in is registered. The facilities themselves are the
// desktop's (desktop/: single_instance, desktop_entry, notifications).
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
// (before the start-up hook, before any window). The arguments handed over
// are the program path and the first eight arguments that begin with a
// registered link scheme and a colon (in any letter case); the rest of the
// command line is not sent. The handler is called once per later start.
Plugin single_instance(SecondInstanceHandler on_second_instance);

// The application's URL schemes (from the context's "deep-link" settings):
// registration for the current user and the links given at start. The links
// of a later start reach the application once, through the single-instance
// handler: they are not also published as the event "deep-link://new-url".
Plugin deep_link();

// Desktop notifications (freedesktop notification service on the session bus).
Plugin notification();

// The updater: its settings in the context must hold the public key that
// update packages are verified against. The updates themselves run on
// update::default_config(), which carries the same build value.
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

// Shows a desktop notification, its title and body as plain text, without
// waiting for the notification service; fails when there is no session bus.
std::expected<void, std::string> show(AppHandle& app, const std::string& title, const std::string& body);

// The text with the characters that the notification body's markup reads
// (&, <, >) written as entities.
std::string body_markup_escaped(std::string_view text);

}  // namespace host::notification
