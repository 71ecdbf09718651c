/*
 * Builds the plug-ins as pairs of a name and an init callback, and answers the deep-link queries
 * from the state those callbacks leave in the application core. The deep-link init reads the
 * configured schemes, matches the command-line arguments against them and stores the result under
 * links_mutex. schemes and get_current read that stored state, so they see what the last deep-link
 * init left there. The single-instance init copies its handler into the core and returns whatever
 * start_single_instance returns.
 */
#include "host/plugins.h"

#include <algorithm>

#include "desktop/single_instance.h"
#include "host/detail.h"

namespace host {
namespace detail {

// Reads plugins["deep-link"]["desktop"]["schemes"]. A missing level or a value that is not an
// array gives an empty list, and entries that are not strings are skipped, so ["app", 3] gives
// just "app".
std::vector<std::string> configured_schemes(const AppCore& core) {
  std::vector<std::string> schemes;
  const auto& settings = core.ctx.config.plugins;
  if (!settings.contains("deep-link")) return schemes;
  const auto& dl = settings["deep-link"];
  if (dl.contains("desktop") && dl["desktop"].contains("schemes") && dl["desktop"]["schemes"].is_array())
    for (const auto& s : dl["desktop"]["schemes"])
      if (s.is_string()) schemes.push_back(s.get<std::string>());
  return schemes;
}

}  // namespace detail

namespace {

std::optional<std::vector<url::Url>> links_in(const std::vector<std::string>& schemes,
                                              const std::vector<std::string>& args) {
  std::vector<url::Url> links;
  // Starts at 1 to skip the program path; arguments that do not parse as URLs are ignored.
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto u = url::Url::parse(args[i]);
    if (!u) continue;
    if (std::find(schemes.begin(), schemes.end(), u->scheme()) != schemes.end()) links.push_back(*u);
  }
  // No match gives nullopt rather than an empty vector, and get_current reports that as absent.
  if (links.empty()) return std::nullopt;
  return links;
}

}  // namespace

namespace plugins {

Plugin single_instance(SecondInstanceHandler on_second_instance) {
  return {"single-instance",
          [handler = std::move(on_second_instance)](AppHandle& app) -> std::expected<void, std::string> {
            auto& core = app.core();
            core.on_second_instance = handler;
            return detail::start_single_instance(core);
          }};
}

Plugin deep_link() {
  return {"deep-link", [](AppHandle& app) -> std::expected<void, std::string> {
            auto& core = app.core();
            core.deep_link_schemes = detail::configured_schemes(core);
            // The same mutex guards the read in get_current.
            std::lock_guard lock(core.links_mutex);
            core.current_links = links_in(core.deep_link_schemes, core.args);
            return {};
          }};
}

Plugin notification() {
  return {"notification", [](AppHandle&) -> std::expected<void, std::string> { return {}; }};
}

Plugin updater() {
  return {"updater", [](AppHandle& app) -> std::expected<void, std::string> {
            const auto& settings = app.core().ctx.config.plugins;
            // The key is only checked for presence: it must be a non-empty string, and its content
            // is not examined here.
            if (!settings.contains("updater"))
              return std::unexpected(std::string("les réglages des mises à jour manquent"));
            const auto& u = settings["updater"];
            if (!u.contains("pubkey") || !u["pubkey"].is_string() || u["pubkey"].get<std::string>().empty())
              return std::unexpected(std::string("la clé publique des mises à jour manque"));
            return {};
          }};
}

}  // namespace plugins

namespace deep_link {

std::vector<std::string> schemes(AppHandle& app) { return app.core().deep_link_schemes; }

std::expected<std::optional<std::vector<url::Url>>, std::string> get_current(AppHandle& app) {
  auto& core = app.core();
  std::lock_guard lock(core.links_mutex);
  return core.current_links;
}

}  // namespace deep_link
}  // namespace host
