// The check and the download against the update-service fixture over HTTPS on
// 127.0.0.1, with packages signed by the real minisign program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "update/updater.h"
#include "update_test_support.h"

namespace {

using namespace update_test;
using Kind = update::CheckOutcome::Kind;

const std::string ARCH = "x86_64";

// The fixture's route for a check with the given target and running version.
std::string check_path(const std::string& target, const std::string& version = "1.1.0") {
  return "/api/v1/apps/updates/meralt/" + target + "/" + ARCH + "/" + version + "/";
}

class UpdateService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    make_certs(dir_->path() / "certs");
    key_ = new KeyPair(make_key_pair(dir_->path(), "good"));
    KeyPair other = make_key_pair(dir_->path(), "other");

    // The package copies itself beside the file named by
    // ORVA_UPDATE_TEST_MARKER, then writes to that file its own path, its
    // argument count and the modes of its folder and of itself. The test
    // reads the mark as soon as the file has content: the whole mark is one
    // write, and comes last.
    write_file(*dir_ / "orva-update.sh",
               "#!/bin/sh\ncp \"$0\" \"$ORVA_UPDATE_TEST_MARKER.package\"\n"
               "mark=\"$0 $#\n$(stat -c %a \"$(dirname \"$0\")\" \"$0\")\n\"\n"
               "printf '%s' \"$mark\" > \"$ORVA_UPDATE_TEST_MARKER\"\n");
    const std::string good_sig = sign(*key_, *dir_ / "orva-update.sh");
    const std::string other_sig = sign(other, *dir_ / "orva-update.sh");
    // Signed as a release of its own: the version in the trusted comment.
    const std::string signed_as_1_2_0 =
        sign(*key_, *dir_ / "orva-update.sh", false, "orva-meralt 1.2.0 linux");
    const std::string signed_as_1_0_0 =
        sign(*key_, *dir_ / "orva-update.sh", false, "orva-meralt 1.0.0 linux");

    using nlohmann::json;
    auto redirect = [](const std::string& location) {
      return json{{"status", 302}, {"headers", {{"Location", location}}}, {"body", "moved"}};
    };
    auto release = [&](const std::string& target, const std::string& version, const std::string& file,
                       const std::string& signature) {
      return json{
          {"version", version},
          {"notes", "  Corrections.\n"},
          {"pub_date", "2024-05-01T10:00:00Z"},
          {"platforms",
           {{target + "-" + ARCH, {{"url", "https://127.0.0.1:$PORT/pkg/" + file}, {"signature", signature}}},
            {"windows-x86_64", {{"url", "https://127.0.0.1:$PORT/pkg/windows.exe"}, {"signature", "x"}}}}}};
    };
    json routes = {
        {check_path("none"), {{"status", 204}}},
        {check_path("release"),
         {{"json", release("release", "v1.2.0", "orva-update.sh", good_sig)},
          {"headers", {{"Content-Type", "application/json"}}}}},
        {check_path("release", "1.2.0"),
         {{"json", release("release", "v1.2.0", "orva-update.sh", good_sig)}}},
        {check_path("otherkey"), {{"json", release("otherkey", "1.2.0", "orva-update.sh", other_sig)}}},
        {check_path("signed"), {{"json", release("signed", "v1.2.0", "orva-update.sh", signed_as_1_2_0)}}},
        // A genuine package of 1.0.0 offered as 99.0.0.
        {check_path("downgrade"),
         {{"json", release("downgrade", "99.0.0", "orva-update.sh", signed_as_1_0_0)}}},
        {check_path("gone"), {{"json", release("gone", "1.2.0", "missing.sh", good_sig)}}},
        {check_path("noplatform"), {{"json", release("elsewhere", "1.2.0", "orva-update.sh", good_sig)}}},
        {check_path("garbage"), {{"body", "<html>maintenance</html>"}}},
        {check_path("baddate"),
         {{"json", {{"version", "1.2.0"}, {"pub_date", "hier"}, {"url", "https://x/"}}}}},
        {check_path("slow"), {{"status", 204}, {"delayMs", 4000}}},
        {check_path("teapot"), {{"status", 418}, {"body", "{}"}}},
        // Redirects: a chain of 10 ends at the 204 of "none"; 11 are too many.
        {check_path("ten-hops"), redirect("/hop/9")},
        {check_path("eleven-hops"), redirect("/hop/10")},
        {check_path("to-http"), redirect("http://127.0.0.1:9" + check_path("none"))},
        {"/hop/1", redirect(check_path("none"))},
        {"/pkg/orva-update.sh", {{"file", (*dir_ / "orva-update.sh").string()}}},
        {"/pkg/withdrawn.sh", {{"status", 410}, {"reason", "Withdrawn By Publisher"}}},
    };
    for (int n = 2; n <= 10; ++n)
      routes["/hop/" + std::to_string(n)] = redirect("/hop/" + std::to_string(n - 1));
    server_ = new UpdateServer(json{{"certs", (dir_->path() / "certs").string()}, {"routes", routes}}.dump());

    // The system's certificate store, as OpenSSL reads it, holds the test
    // authority alone.
    fs::create_directories(dir_->path() / "no-certs");
    setenv("SSL_CERT_FILE", (dir_->path() / "certs" / "ca.crt").c_str(), 1);
    setenv("SSL_CERT_DIR", (dir_->path() / "no-certs").c_str(), 1);

    // Saved packages go to a temporary folder of the test's own.
    setenv("TMPDIR", (dir_->path() / "tmp").c_str(), 1);
    fs::create_directories(dir_->path() / "tmp");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete key_;
    delete dir_;
  }

  static update::UpdaterConfig config(const std::string& target) {
    update::UpdaterConfig c;
    c.pubkey = key_->public_b64();
    c.target = target;
    c.arch = ARCH;
    c.check_timeout_seconds = 10;
    c.download_timeout_seconds = 20;
    return c;
  }
  static update::CheckOutcome check(const std::string& target, update::UpdaterConfig c) {
    c.target = target;
    return update::run_check(server_->origin(), {}, c);
  }
  static update::CheckOutcome check(const std::string& target) { return check(target, config(target)); }

  // The request events the fixture printed since the last call.
  static std::vector<nlohmann::json> requests() {
    std::vector<nlohmann::json> out;
    for (std::string line; !(line = server_->next_line(std::chrono::milliseconds(300))).empty();)
      out.push_back(nlohmann::json::parse(line));
    return out;
  }
  static int saved_packages() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir_->path() / "tmp"))
      n += entry.path().filename().string().starts_with("orva-meralt-update-");
    return n;
  }

  static TempDir* dir_;
  static KeyPair* key_;
  static UpdateServer* server_;
};
TempDir* UpdateService::dir_ = nullptr;
KeyPair* UpdateService::key_ = nullptr;
UpdateServer* UpdateService::server_ = nullptr;

TEST_F(UpdateService, CheckOutcomes) {
  requests();
  struct Case {
    std::string target;
    Kind kind;
    std::string error;  // exact, or a prefix ending in "…"
  };
  for (const Case& c : std::vector<Case>{
           {"none", Kind::up_to_date, ""},
           {"unrouted", Kind::check_failed, "Could not fetch a valid release JSON from the remote"},
           {"teapot", Kind::check_failed, "Could not fetch a valid release JSON from the remote"},
           {"garbage", Kind::check_failed, "la description de la version n'est pas du JSON lisible : …"},
           {"baddate", Kind::check_failed,
            "invalid value for `pub_date`: l'année doit compter quatre chiffres"},
           {"noplatform", Kind::check_failed,
            "the platform `noplatform-x86_64` was not found in the response `platforms` object"},
       }) {
    auto outcome = check(c.target);
    EXPECT_EQ(outcome.kind, c.kind) << c.target << ": " << outcome.error;
    if (c.error.ends_with("…"))
      EXPECT_TRUE(outcome.error.starts_with(c.error.substr(0, c.error.size() - 3))) << outcome.error;
    else
      EXPECT_EQ(outcome.error, c.error) << c.target;
    EXPECT_FALSE(outcome.update);
  }
  // Every check asked for JSON with the updater's user agent.
  auto seen = requests();
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& r : seen) {
    EXPECT_EQ(r["method"], "GET");
    EXPECT_EQ(r["accept"], "application/json");
    EXPECT_EQ(r["userAgent"], "orva-meralt-updater/1.1.0");
  }
  EXPECT_EQ(seen[0]["path"], check_path("none"));
}

TEST_F(UpdateService, FindsNewerReleaseOnly) {
  auto found = check("release");
  ASSERT_EQ(found.kind, Kind::found) << found.error;
  ASSERT_TRUE(found.update);
  EXPECT_EQ(found.update->version.to_string(), "1.2.0");
  EXPECT_EQ(found.update->current_version.to_string(), "1.1.0");
  EXPECT_EQ(found.update->notes, "  Corrections.\n");
  EXPECT_EQ(found.update->pub_date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(found.update->download_url.href(), server_->origin() + "/pkg/orva-update.sh");

  // The same release seen from 1.2.0 is not offered.
  auto c = config("release");
  c.current_version = "1.2.0";
  EXPECT_EQ(check("release", c).kind, Kind::up_to_date);
}

TEST_F(UpdateService, TrustsTheSystemStore) {
  // A second service whose certificate comes from the foreign authority, which
  // the program does not carry among its own roots.
  UpdateServer foreign(nlohmann::json{{"certs", (dir_->path() / "certs").string()},
                                      {"cert", "foreign"},
                                      {"routes", {{check_path("none"), {{"status", 204}}}}}}
                           .dump());
  auto check_at = [](const UpdateServer& server) {
    return update::run_check(server.origin(), {}, config("none"));
  };
  auto refused = [](const update::CheckOutcome& outcome) {
    return outcome.kind == Kind::check_failed &&
           outcome.error == "le certificat du serveur n'est pas reconnu";
  };

  // The store holds the test authority: its service passes, the foreign one,
  // whose root is in neither set, fails.
  EXPECT_EQ(check_at(*server_).kind, Kind::up_to_date);
  auto untrusted = check_at(foreign);
  EXPECT_TRUE(refused(untrusted)) << untrusted.error;

  // The store holds the foreign authority alone: the roles swap.
  setenv("SSL_CERT_FILE", (dir_->path() / "certs" / "foreign-ca.crt").c_str(), 1);
  auto trusted = check_at(foreign);
  auto now_untrusted = check_at(*server_);
  setenv("SSL_CERT_FILE", (dir_->path() / "certs" / "ca.crt").c_str(), 1);
  EXPECT_EQ(trusted.kind, Kind::up_to_date) << trusted.error;
  EXPECT_TRUE(refused(now_untrusted)) << now_untrusted.error;
}

TEST_F(UpdateService, FollowsUpToTenRedirectsToHttpsOnly) {
  struct Case {
    std::string target;
    Kind kind;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"ten-hops", Kind::up_to_date, ""},
           {"eleven-hops", Kind::check_failed, "le serveur redirige plus de 10 fois"},
           {"to-http", Kind::check_failed, "le serveur redirige vers une adresse qui n'est pas en https"},
       }) {
    auto outcome = check(c.target);
    EXPECT_EQ(outcome.kind, c.kind) << c.target << ": " << outcome.error;
    EXPECT_EQ(outcome.error, c.error) << c.target;
  }
}

TEST_F(UpdateService, ConnectionFailuresAreErrors) {
  // A service slower than the time limit.
  auto c = config("slow");
  c.check_timeout_seconds = 1;
  auto slow = check("slow", c);
  EXPECT_EQ(slow.kind, Kind::check_failed);
  EXPECT_EQ(slow.error, "le serveur n'a pas répondu à temps");

  // No base: a plain-http built-in server, or none and no active server.
  EXPECT_EQ(update::run_check("http://127.0.0.1:1", {}, config("none")).kind, Kind::no_base);
  EXPECT_EQ(update::run_check(
                "", [] { return std::string(); }, config("none"))
                .kind,
            Kind::no_base);
}

TEST_F(UpdateService, DownloadVerifyAndStart) {
  const fs::path marker = dir_->path() / "marker.txt";
  setenv("ORVA_UPDATE_TEST_MARKER", marker.c_str(), 1);
  requests();

  auto found = check("release");
  ASSERT_EQ(found.kind, Kind::found) << found.error;
  auto installed = update::download_and_install(*found.update, config("release"));
  ASSERT_TRUE(installed) << installed.error();

  // The package runs detached; wait for its mark.
  for (int i = 0; i < 100 && read_file(marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string mark = read_file(marker);
  ASSERT_FALSE(mark.empty()) << "the package did not run";
  fs::path started = mark.substr(0, mark.find(' '));
  // Its path with no argument, then the modes of its folder and of itself,
  // as the package saw them while it ran.
  EXPECT_EQ(mark.substr(mark.find(' ')), " 0\n700\n700\n") << "started without arguments, private";
  EXPECT_EQ(started.filename(), "orva-update.sh");
  EXPECT_EQ(read_file(marker.string() + ".package"), read_file(*dir_ / "orva-update.sh"));
  // Once it has ended, its private folder is gone.
  EXPECT_FALSE(fs::exists(started.parent_path()));

  auto seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1]["path"], "/pkg/orva-update.sh");
  EXPECT_EQ(seen[1]["accept"], "application/octet-stream");
  EXPECT_EQ(seen[1]["userAgent"], "orva-meralt-updater/1.1.0");
}

TEST_F(UpdateService, PackageSignedAsTheReleaseRuns) {
  const fs::path marker = dir_->path() / "marker-signed.txt";
  setenv("ORVA_UPDATE_TEST_MARKER", marker.c_str(), 1);
  auto found = check("signed");
  ASSERT_EQ(found.kind, Kind::found) << found.error;
  auto installed = update::download_and_install(*found.update, config("signed"));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_FALSE(read_file(marker).empty()) << "the package ran";
}

TEST_F(UpdateService, InstallFailuresStartNothing) {
  const fs::path marker = dir_->path() / "marker-failures.txt";
  setenv("ORVA_UPDATE_TEST_MARKER", marker.c_str(), 1);
  const int saved_before = saved_packages();

  // Signed with another key.
  auto other = check("otherkey");
  ASSERT_EQ(other.kind, Kind::found) << other.error;
  auto refused = update::download_and_install(*other.update, config("otherkey"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("le paquet a été signé avec une autre clé (identifiant "))
      << refused.error();

  // A package signed as another release than the one offered.
  auto downgrade = check("downgrade");
  ASSERT_EQ(downgrade.kind, Kind::found) << downgrade.error;
  EXPECT_EQ(update::download_and_install(*downgrade.update, config("downgrade")).error(),
            "la signature du paquet est celle de la version 1.0.0, et non de la version 99.0.0 annoncée");

  // Tampered in transit: the package served differs from the one signed.
  auto found = check("release");
  ASSERT_EQ(found.kind, Kind::found) << found.error;
  auto tampered = *found.update;
  tampered.signature = sign(*key_, *dir_ / "orva-update.sh.minisig");  // a signature over other bytes
  EXPECT_EQ(update::download_and_install(tampered, config("release")).error(),
            "la signature du paquet n'est pas valide");

  // Download statuses, with the standard or the server's reason phrase.
  auto gone = check("gone");
  ASSERT_EQ(gone.kind, Kind::found) << gone.error;
  EXPECT_EQ(update::download_and_install(*gone.update, config("gone")).error(),
            "Download request failed with status: 404 Not Found");
  auto withdrawn = *gone.update;
  withdrawn.download_url = *url::Url::parse(server_->origin() + "/pkg/withdrawn.sh");
  EXPECT_EQ(update::download_and_install(withdrawn, config("gone")).error(),
            "Download request failed with status: 410 Withdrawn By Publisher");

  // A package above the size limit.
  auto c = config("release");
  c.max_package_bytes = 16;
  auto big = update::download_and_install(*found.update, c);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "le téléchargement du paquet a échoué : la réponse dépasse 16 octets");

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(marker)) << "no package ran";
  EXPECT_EQ(saved_packages(), saved_before) << "no package was saved";
}

}  // namespace
