/*
 * Checks for a newer release and installs it. run_check builds an updater from a single endpoint,
 * and Updater::build refuses any endpoint that is not https and a current version that does not
 * parse. check() asks each endpoint in turn, takes the first release description that parses,
 * picks this platform's package and reports an Update only when its version is higher.
 * download_and_install then fetches that package within the UpdaterConfig size and time limits and
 * checks its Minisign signature and signed version. Only after those checks does it write the
 * package to a new owner-only temporary folder, run it, and remove the folder.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "config/build_config.h"
#include "process/process.h"
#include "update/http.h"
#include "update/minisign.h"
#include "update/release.h"
#include "update/system_error.h"

namespace update {
namespace {

// A request of the updater: its user agent and connection limit.
HttpGet updater_request(const UpdaterConfig& config, const url::Url& address, std::string accept) {
  // Only the connect timeout is set here, and it always comes from check_timeout_seconds. Each
  // caller sets its own total timeout and body limit.
  HttpGet request;
  request.url = address.href();
  request.accept = std::move(accept);
  request.user_agent = USER_AGENT;
  request.connect_timeout_seconds = config.check_timeout_seconds;
  return request;
}

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// The package's file name: the last segment of its address when that is a
// plain file name, else a fixed one.
std::string package_file_name(const url::Url& address) {
  auto segments = address.path_segments();
  std::string name = segments.empty() ? std::string() : url::percent_decode(segments.back());
  // Only ASCII letters, digits, '.', '_' and '-' are kept, and a leading dot is refused, so "."
  // and ".." can never be used. For example, "app%201.run" decodes to "app 1.run", which holds a
  // space, so the fixed name is used instead.
  bool safe = !name.empty() && name.size() <= 128 && name[0] != '.' &&
              name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                  std::string::npos;
  return safe ? name : std::string("orva-meralt-update");
}

std::expected<std::string, std::string> save_package(std::string_view bytes, const std::string& name) {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  // temp_directory_path reports failure through ec rather than by throwing, and /tmp is then used.
  if (ec) temp = "/tmp";
  std::string pattern = (temp / "orva-meralt-update-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so afterwards pattern holds the real folder
  // path that the rest of this function relies on.
  if (!mkdtemp(pattern.data()))
    return std::unexpected("le dossier temporaire n'a pas pu être créé : " + system_error_text(errno));
  chmod(pattern.c_str(), 0700);
  std::string path = pattern + "/" + name;
  // A package that could not be saved leaves no folder behind.
  auto failed = [&pattern](int error) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return std::unexpected("le paquet n'a pas pu être enregistré : " + system_error_text(error));
  };
  // O_EXCL together with O_NOFOLLOW makes the open fail if the name already exists or is a
  // symbolic link. Mode 0700 makes the file executable for its owner, which run_package needs.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return failed(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is treated as a failure, so the loop cannot spin forever.
    if (n <= 0) {
      int e = errno;
      close(fd);
      return failed(e);
    }
    done += static_cast<std::size_t>(n);
  }
  // Both fsync and close are always attempted. If both fail, the fsync error is the one reported.
  int synced = fsync(fd) == 0 ? 0 : errno;
  int closed = close(fd) == 0 ? 0 : errno;
  if (synced || closed) return failed(synced ? synced : closed);
  return path;
}

// Runs the package at `path` with no argument and waits for it to end (see
// process::run_and_wait). Success only when it exits with status 0.
std::expected<void, std::string> run_package(const std::string& path) {
  auto ended = process::run_and_wait(path, {});
  if (!ended) {
    // The wait stage means the package did start but waiting for it failed. Any other stage means
    // the package never started.
    const bool started = ended.error().stage == process::Failure::Stage::wait;
    return std::unexpected(std::string(started ? "la fin du paquet n'a pas pu être attendue : "
                                               : "le paquet n'a pas pu être lancé : ") +
                           system_error_text(ended.error().error));
  }
  if (ended->kind == process::Exit::Kind::signalled) {
    // sigabbrev_np gives the name without its "SIG" prefix, or null for an unknown number, in
    // which case the number is shown. Signal 9, for example, gives "SIGKILL".
    const char* name = sigabbrev_np(ended->value);
    return std::unexpected("le paquet a été arrêté par le signal " +
                           (name ? "SIG" + std::string(name) : std::to_string(ended->value)));
  }
  if (ended->value != 0)
    return std::unexpected("le paquet s'est terminé avec le code de sortie " + std::to_string(ended->value));
  return {};
}

}  // namespace

UpdaterConfig default_config() {
  UpdaterConfig config;
  // Only the public key comes from the build; every other field keeps the default given in its
  // declaration.
  config.pubkey = buildcfg::updater_pubkey();
  return config;
}

std::expected<Updater, std::string> Updater::build(std::vector<url::Url> endpoints, UpdaterConfig config) {
  if (endpoints.empty())
    return std::unexpected(std::string("aucune adresse du service des mises à jour n'est configurée"));
  for (const auto& endpoint : endpoints) {
    if (endpoint.scheme() != "https")
      return std::unexpected("l'adresse du service des mises à jour n'est pas en https : " + endpoint.href());
  }
  // The version is parsed once here and kept as current_, so check() compares parsed versions
  // rather than strings.
  auto current = context::parse_semantic_version(config.current_version);
  if (!current)
    return std::unexpected("la version en cours « " + config.current_version +
                           " » n'est pas une version sémantique");
  return Updater(std::move(endpoints), std::move(config), std::move(*current));
}

std::expected<std::optional<Update>, std::string> Updater::check() const {
  std::optional<std::string> last_error;
  std::optional<ReleaseDescription> release;
  const EndpointValues values{config_.target, config_.arch, config_.current_version};
  for (const auto& endpoint : endpoints_) {
    // If an endpoint cannot be filled in, its error is recorded and the next endpoint is tried.
    auto address = fill_endpoint(endpoint, values);
    if (!address) {
      last_error =
          "l'adresse du service des mises à jour n'est pas valide une fois complétée : " + endpoint.href();
      continue;
    }
    HttpGet request = updater_request(config_, *address, "application/json");
    request.timeout_seconds = config_.check_timeout_seconds;
    request.max_body = config_.max_release_bytes;
    auto answer = http_get(request);
    if (!answer) {
      last_error = answer.error();
      continue;
    }
    // A 204 from any endpoint ends the whole check as up to date, and no later endpoint is asked.
    if (answer->status == 204) return std::optional<Update>{};
    // Any other status outside 2xx leaves last_error unchanged. If every endpoint answers this
    // way, the fixed English message below is returned.
    if (!is_2xx(answer->status)) continue;
    auto parsed = parse_release(answer->body);
    if (!parsed) {
      last_error = parsed.error();
      continue;
    }
    release = std::move(*parsed);
    // The first description that parses wins.
    break;
  }
  if (!release) {
    if (last_error) return std::unexpected(*last_error);
    return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
  }
  // The package is chosen before the versions are compared, so a missing platform entry is an
  // error even for a release that is not newer. No kind is passed, so only "<target>-<arch>" or
  // the top-level fields can match.
  auto package = choose_package(*release, config_.target, config_.arch);
  if (!package) return std::unexpected(package.error());
  // The release must be strictly higher. A current version of 1.2.0 with a release of 1.2.0 gives
  // no update.
  if (!(release->version > current_)) return std::optional<Update>{};
  return std::optional<Update>{Update{std::move(release->version), current_, std::move(release->notes),
                                      std::move(release->pub_date), std::move(package->url),
                                      std::move(package->signature)}};
}

std::expected<void, std::string> download_and_install(const Update& update, const UpdaterConfig& config) {
  HttpGet request = updater_request(config, update.download_url, "application/octet-stream");
  request.timeout_seconds = config.download_timeout_seconds;
  // low_speed_seconds carries the stall limit.
  request.low_speed_seconds = config.download_stall_seconds;
  request.max_body = config.max_package_bytes;
  auto answer = http_get(request);
  if (!answer) return std::unexpected("le téléchargement du paquet a échoué : " + answer.error());
  if (!is_2xx(answer->status)) {
    std::string status = std::to_string(answer->status);
    if (!answer->reason.empty()) status += " " + answer->reason;
    // The status and reason are joined, for example "404 Not Found".
    return std::unexpected("Download request failed with status: " + status);
  }
  // The whole body is verified while it is still in memory, before anything is written to disk.
  // The trusted comment that verification returns is what the version check reads.
  auto trusted_comment = verify_minisign(config.pubkey, update.signature, answer->body);
  if (!trusted_comment) return std::unexpected(trusted_comment.error());
  // A genuine package of another release (an older one) offered under this
  // release's version is refused.
  if (auto same = check_signed_version(*trusted_comment, update.version); !same)
    return std::unexpected(same.error());
  auto path = save_package(answer->body, package_file_name(update.download_url));
  if (!path) return std::unexpected(path.error());
  auto ran = run_package(*path);
  // The package has ended: its private folder goes, whatever its end.
  std::error_code ignored;
  // The parent of the saved path is the folder made by mkdtemp. Failure to remove it is ignored,
  // and the package's own result is returned.
  std::filesystem::remove_all(std::filesystem::path(*path).parent_path(), ignored);
  return ran;
}

CheckOutcome run_check(std::string_view open_server, const std::function<std::string()>& active_server,
                       const UpdaterConfig& config) {
  using Kind = CheckOutcome::Kind;
  auto base = update_base(open_server, active_server);
  // An absent base and an endpoint that does not parse both give no_base with an empty error.
  if (!base) return {Kind::no_base, {}, {}};
  auto endpoint = url::Url::parse(update_endpoint(*base));
  if (!endpoint) return {Kind::no_base, {}, {}};
  auto updater = Updater::build({std::move(*endpoint)}, config);
  if (!updater) return {Kind::build_failed, updater.error(), {}};
  auto checked = updater->check();
  if (!checked) return {Kind::check_failed, checked.error(), {}};
  if (!*checked) return {Kind::up_to_date, {}, {}};
  return {Kind::found, {}, std::move(*checked)};
}

}  // namespace update
