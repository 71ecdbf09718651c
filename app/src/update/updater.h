// The updater: checks the update service for a newer release, then downloads,
// verifies and starts its package.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/endpoint.h"
#include "update/version.h"
#include "url/url.h"

namespace update {

// The user agent of every updater request.
inline constexpr std::string_view USER_AGENT = "orva-meralt-updater/1.1.0";

struct UpdaterConfig {
  std::string pubkey;  // Base64 of the Minisign public-key file
  std::string target{TARGET};
  std::string arch{target_arch()};
  std::string current_version{CURRENT_VERSION};
  long check_timeout_seconds = 30;
  long download_timeout_seconds = 1800;
  long download_stall_seconds = 60;  // a download that moves no byte for this long fails
  std::size_t max_release_bytes = std::size_t{1} << 20;
  std::size_t max_package_bytes = std::size_t{512} << 20;
};

// The configuration from the build values (the public key).
UpdaterConfig default_config();

// An offered release.
struct Update {
  Version version;
  Version current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  url::Url download_url;
  std::string signature;  // Base64 of the Minisign signature file
};

class Updater {
 public:
  // Fails (in French) when the list is empty, an endpoint is not https, or
  // the running version is not a semantic version.
  static std::expected<Updater, std::string> build(std::vector<url::Url> endpoints, UpdaterConfig config);

  // Asks each endpoint in turn. No value: no newer release. The errors are
  // French, but for the fixed messages of the protocol (no release
  // description, a platform or a field missing, a bad `pub_date`). Blocks
  // for up to the check time limit per endpoint; call it from a worker thread.
  std::expected<std::optional<Update>, std::string> check() const;

  const UpdaterConfig& config() const { return config_; }

 private:
  Updater(std::vector<url::Url> endpoints, UpdaterConfig config, Version current)
      : endpoints_(std::move(endpoints)), config_(std::move(config)), current_(std::move(current)) {}
  std::vector<url::Url> endpoints_;
  UpdaterConfig config_;
  Version current_;
};

// Downloads the package, verifies its signature with the configured public
// key and that the version its trusted comment names, if any, is the
// release's, saves it in a new private temporary folder, makes it executable,
// runs it and waits for it to end: a release package installs the new version
// and exits with status 0. Any other end (another status, a signal, a package
// that cannot be started) is an error. A package whose signature does not
// verify, or that is signed as another release, is never saved nor started.
// The errors are French, but for the download's status message. Blocks; call
// it from a worker thread.
std::expected<void, std::string> download_and_install(const Update& update, const UpdaterConfig& config);

// What a check came to.
struct CheckOutcome {
  enum class Kind { no_base, build_failed, check_failed, up_to_date, found };
  Kind kind = Kind::no_base;
  std::string error;             // build_failed, check_failed
  std::optional<Update> update;  // found
};

// The whole check: update base, endpoint, updater, check. `open_server` is the
// built-in public server as built; `active_server` gives the stored active
// server and is called only when there is no built-in public server.
CheckOutcome run_check(std::string_view open_server, const std::function<std::string()>& active_server,
                       const UpdaterConfig& config = default_config());

}  // namespace update
