// Versions, the update endpoint, release descriptions, notices and the banner.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "update/endpoint.h"
#include "update/http.h"
#include "update/notices.h"
#include "update/pending.h"
#include "update/release.h"
#include "update/system_error.h"
#include "update/version.h"
#include "update_test_support.h"

namespace {

using update::parse_release_version;

// Parses a URL the test writes itself; a text that does not parse records a failure naming it, so
// the output shows which literal was bad.
url::Url parse_url(std::string_view text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

// Builds an Update in which only the release version and the notes vary. The second version,
// 1.1.0, is the version in use that the notice tests below expect. The package address and the
// signature are the same on every call.
update::Update make_update(const std::string& version, std::optional<std::string> notes) {
  return update::Update{*parse_release_version(version),
                        *context::parse_semantic_version("1.1.0"),
                        std::move(notes),
                        std::nullopt,
                        parse_url("https://updates.example/p.bin"),
                        "c2ln"};
}

// One or more lower-case v may come before the version, and to_string drops them: "vvv1.2.0-rc.1"
// gives 1.2.0-rc.1. Each of these is refused: an upper-case V, a space after the v, a v alone, the
// empty text, a two-part version and a component with a leading zero.
TEST(UpdateVersion, ReleaseVersionMayHaveLeadingV) {
  EXPECT_EQ(parse_release_version("v1.2.0")->to_string(), "1.2.0");
  EXPECT_EQ(parse_release_version("vvv1.2.0-rc.1")->to_string(), "1.2.0-rc.1");
  EXPECT_EQ(parse_release_version("1.2.0")->to_string(), "1.2.0");
  for (const char* text : {"", "v", "V1.2.3", "v 1.2.3", "v1.2", "v01.2.3"}) {
    EXPECT_FALSE(parse_release_version(text)) << text;
  }
}

// The version a signature's trusted comment names, and whether it stands for
// the release offered.
TEST(UpdateVersion, SignedVersionMustBeTheRelease) {
  // Every comment below is checked against this release. A comment is accepted when the version it
  // names equals 1.2.0 apart from build metadata, or when it names no version.
  const update::Version release = *parse_release_version("1.2.0");
  struct Case {
    const char* comment;
    // nullopt means version_in_comment is expected to find no version word at all.
    std::optional<const char*> named;  // the version the comment names
    bool accepted;
  };
  // A version is found after a space, colon, equals sign, tab, parenthesis or guillemet, even with
  // punctuation after it. A version glued into a file name by hyphens is not taken as a version,
  // and neither is a two-part version or one with a leading zero. Those comments are therefore
  // accepted. A pre-release counts against the release, so 1.2.0-rc.1 is refused, while build
  // metadata does not.
  for (const Case& c : std::vector<Case>{
           {"orva-meralt 1.2.0 linux", "1.2.0", true},
           {"orva-meralt v1.2.0 linux", "1.2.0", true},
           {"version:1.2.0", "1.2.0", true},
           {"version=1.2.0\tlinux", "1.2.0", true},
           {"ORVA Meralt (1.2.0), Linux.", "1.2.0", true},
           {"ORVA Meralt « 1.2.0 »", "1.2.0", true},
           {"orva-meralt 1.2.0+linux.7", "1.2.0+linux.7", true},   // build metadata plays no part
           {"orva-meralt 1.0.0 linux", "1.0.0", false},            // an older release
           {"orva-meralt 1.2.0-rc.1 linux", "1.2.0-rc.1", false},  // its pre-release
           {"orva-meralt 1.3.0", "1.3.0", false},
           // The first version named decides.
           {"orva-meralt 1.0.0 remplacée par 1.2.0", "1.0.0", false},
           {"orva-meralt 1.2.0 remplace 1.1.0", "1.2.0", true},
           // No word is a version: accepted as before.
           {"orva test package", std::nullopt, true},
           {"", std::nullopt, true},
           {"timestamp:1700000000\tfile:orva-meralt-1.0.0.run\thashed", std::nullopt, true},
           {"orva-meralt 1.2 linux 2024", std::nullopt, true},
           {"build 01.2.3 of x86_64", std::nullopt, true},
       }) {
    const std::string comment = c.comment;
    // The two calls are checked separately: which version the comment names, and whether
    // check_signed_version lets the release through.
    auto named = update::version_in_comment(comment);
    EXPECT_EQ(named.has_value(), c.named.has_value()) << comment;
    if (named && c.named) {
      EXPECT_EQ(named->to_string(), *c.named) << comment;
    }
    // has_value() means acceptance; the error side carries the French message checked below.
    auto checked = update::check_signed_version(comment, release);
    EXPECT_EQ(checked.has_value(), c.accepted) << comment;
  }
  // The message names the version found first and the announced release second. A comment naming
  // 1.0.0 against release 99.0.0 yields exactly this text.
  EXPECT_EQ(update::check_signed_version("orva-meralt 1.0.0 linux", *parse_release_version("99.0.0")).error(),
            "la signature du paquet est celle de la version 1.0.0, et non de la version 99.0.0 annoncée");
}

// update_endpoint keeps only the origin of the base: the scheme, the host in lower case, and the
// port only when it is not the https default. So 443 is dropped, while 8443 and 9000 stay. Path,
// query and fragment go. A non-ASCII host is written in its xn-- form, and an IPv6 host keeps its
// brackets.
TEST(UpdateEndpoint, OriginThenFixedPath) {
  struct Case {
    const char* base;
    const char* endpoint;
  };
  // fill_endpoint later replaces these three double-brace variables. The trailing slash is part of
  // every expected endpoint.
  const std::string tail = "/api/v1/apps/updates/meralt/{{target}}/{{arch}}/{{current_version}}/";
  for (const Case& c :
       std::vector<Case>{{"https://comptes.orva.example", "https://comptes.orva.example"},
                         {"https://Comptes.ORVA.example/a/b?q=1#f", "https://comptes.orva.example"},
                         {"https://comptes.orva.example:443/", "https://comptes.orva.example"},
                         {"https://127.0.0.1:8443/x/", "https://127.0.0.1:8443"},
                         {"https://bücher.example/", "https://xn--bcher-kva.example"},
                         {"https://[::1]:9000/", "https://[::1]:9000"}}) {
    // Each endpoint must equal the expected origin followed directly by the fixed path, with no
    // doubled or missing slash.
    EXPECT_EQ(update::update_endpoint(parse_url(c.base)), c.endpoint + tail) << c.base;
  }
}

// fill_endpoint replaces the variables whether they are written plain or percent-encoded.
TEST(UpdateEndpoint, FillsVariablesInBothForms) {
  auto base = parse_url("https://comptes.orva.example/");
  // Parsing the endpoint back gives the form the updater works with. So fill_endpoint has to
  // recognise the variables percent-encoded in the path.
  auto endpoint = parse_url(update::update_endpoint(base));
  // The parser writes the braces of the path percent-encoded.
  EXPECT_NE(endpoint.href().find("%7B%7Btarget%7D%7D"), std::string::npos);
  // The three values fill target, arch and current_version, in that order. The result is optional
  // and is empty when filling fails.
  auto filled = update::fill_endpoint(endpoint, {"linux", "x86_64", "1.1.0"});
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->href(), "https://comptes.orva.example/api/v1/apps/updates/meralt/linux/x86_64/1.1.0/");

  // Braces of a query stay plain.
  auto plain =
      update::fill_endpoint(parse_url("https://h.example/u/{{target}}?a={{arch}}&v={{current_version}}"),
                            {"linux", "aarch64", "1.1.0"});
  // In a query the parser leaves the braces as they are. The plain form of each variable is filled
  // too, and the query's own names stay in place.
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->href(), "https://h.example/u/linux?a=aarch64&v=1.1.0");

  // The defaults: this platform, the executable's architecture, the package version.
  EXPECT_EQ(update::fill_endpoint(endpoint)->href(),
            "https://comptes.orva.example/api/v1/apps/updates/meralt/linux/" +
                std::string(update::target_arch()) + "/1.1.0/");
}

// update_base trims white space from the configured server. If any text remains, it must be an
// https address with a host, and the active-server callback is not called even when that text is
// refused. Only a blank setting asks for the active server. Its answer is parsed the same way and
// gains a trailing slash, and an empty answer gives no base.
TEST(UpdateEndpoint, UpdateBase) {
  struct Case {
    const char* open_server;
    const char* active;
    const char* base;  // nullptr: no base
    bool asks_active;
  };
  for (const Case& c : std::vector<Case>{
           {" https://pub.example/portail \n", "https://active.example", "https://pub.example/portail",
            false},
           {"http://pub.example", "https://active.example", nullptr, false},
           {"pas une adresse", "https://active.example", nullptr, false},
           {"https://", "https://active.example", nullptr, false},
           {"", "https://active.example", "https://active.example/", true},
           {" \t", "https://active.example", "https://active.example/", true},
           {"", "", nullptr, true},
       }) {
    // The flag records whether update_base called the callback. This lets the test check that the
    // active server is looked up only when the setting is blank.
    bool asked = false;
    auto base = update::update_base(c.open_server, [&] {
      asked = true;
      return std::string(c.active);
    });
    EXPECT_EQ(asked, c.asks_active) << c.open_server;
    // href is compared only when a base is expected; otherwise the result must be empty.
    if (c.base) {
      ASSERT_TRUE(base) << c.open_server;
      EXPECT_EQ(base->href(), c.base);
    } else {
      EXPECT_FALSE(base) << c.open_server;
    }
  }
}

// The first form nests one object per platform key, such as linux-x86_64 or linux-x86_64-deb.
// Unknown fields like other are ignored, and the version's leading v is dropped. pub_date is kept
// exactly as written once it passes the date check.
TEST(UpdateRelease, ReadsBothForms) {
  auto form1 = update::parse_release(R"({
    "version": "v1.2.0", "notes": "Corrections", "pub_date": "2024-02-29T12:30:45.123+02:00", "other": [1],
    "platforms": {
      "linux-x86_64": {"url": "https://u.example/x86.bin", "signature": "c2ln"},
      "linux-x86_64-deb": {"url": "https://u.example/x86.deb", "signature": "ZGVi"},
      "windows-x86_64": {"url": "https://u.example/w.exe", "signature": "d2lu"}
    }})");
  ASSERT_TRUE(form1) << form1.error();
  EXPECT_EQ(form1->version.to_string(), "1.2.0");
  EXPECT_EQ(form1->notes, "Corrections");
  EXPECT_EQ(form1->pub_date, "2024-02-29T12:30:45.123+02:00");
  // With no package kind, choose_package looks up the key made of the target and the architecture
  // joined by a hyphen.
  auto package = update::choose_package(*form1, "linux", "x86_64");
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->url.href(), "https://u.example/x86.bin");
  EXPECT_EQ(package->signature, "c2ln");
  // A known package kind is tried first.
  EXPECT_EQ(update::choose_package(*form1, "linux", "x86_64", "deb")->url.href(),
            "https://u.example/x86.deb");
  // No rpm key exists, so the choice falls back to the plain key instead of failing.
  EXPECT_EQ(update::choose_package(*form1, "linux", "x86_64", "rpm")->url.href(),
            "https://u.example/x86.bin");

  // The second form is flat: name holds the version, and url and signature sit at the top level. A
  // null notes or pub_date reads as absent.
  auto form2 =
      update::parse_release(R"({"name": "1.3.0", "url": "https://u.example/p.bin", "signature": "c2ln",
                                         "notes": null, "pub_date": null})");
  ASSERT_TRUE(form2) << form2.error();
  EXPECT_EQ(form2->version.to_string(), "1.3.0");
  EXPECT_FALSE(form2->notes);
  EXPECT_FALSE(form2->pub_date);
  // The flat url is chosen for linux x86_64 even though no platform key exists.
  EXPECT_EQ(update::choose_package(*form2, "linux", "x86_64")->url.href(), "https://u.example/p.bin");
}

// Content errors are in French and name the offending field. pub_date errors start with an English
// prefix followed by the French reason. JSON error positions count from 1, so the empty body and a
// body that is not JSON both fail at position 1.
TEST(UpdateRelease, ReadErrors) {
  struct Case {
    std::string body;
    std::string error;  // exact, or a prefix when it ends with "…"
  };
  // Sixty two-byte é make 120 bytes, so the version value, with its leading a, is 121 bytes.
  // Cutting to at most 80 bytes at a character boundary keeps a plus 39 é, which is 79 bytes,
  // because a fortieth é would make 81. Hence accents.substr(0, 78) before the ellipsis.
  std::string accents;
  for (int i = 0; i < 60; ++i) accents += "é";
  // The object before the NUL is 71 bytes, so the NUL is byte 72 counting from 1. A well-formed
  // object followed by a NUL and more text is still refused, not read up to the NUL.
  const std::string nul_after =
      std::string(R"({"version": "1.2.0", "url": "https://u.example/p", "signature": "c2ln"})") + '\0' +
      "and then anything";
  for (const Case& c : std::vector<Case>{
           {"pas du JSON", "la description de la version n'est pas du JSON lisible : erreur à la position 1"},
           {nul_after, "la description de la version n'est pas du JSON lisible : octet nul à la position 72"},
           {"", "la description de la version n'est pas du JSON lisible : erreur à la position 1"},
           {"[]", "la description de la version n'est pas un objet JSON"},
           {"{}", "le champ `version` manque"},
           {R"({"version": null, "url": "https://u.example/p"})", "le champ `version` manque"},
           {R"({"version": 5})", "le champ `version` n'est pas un texte"},
           {R"({"version": "1.2"})", "le champ `version` n'est pas une version sémantique : « 1.2 »"},
           // A value from the answer is cut to 80 bytes, at a character boundary.
           {R"({"version": "a)" + accents + R"("})",
            "le champ `version` n'est pas une version sémantique : « a" + accents.substr(0, 78) + "… »"},
           {R"({"name": "1.2.0.1"})", "le champ `name` n'est pas une version sémantique : « 1.2.0.1 »"},
           {R"({"version": "1.2.0", "notes": 3})", "le champ `notes` n'est pas un texte"},
           {R"({"version": "1.2.0", "pub_date": 20240501})", "le champ `pub_date` n'est pas un texte"},
           {R"({"version": "1.2.0", "pub_date": "2024-13-01T00:00:00Z"})",
            "invalid value for `pub_date`: le mois doit compter deux chiffres, de 01 à 12"},
           {R"({"version": "1.2.0", "pub_date": "2023-02-29T00:00:00Z"})",
            "invalid value for `pub_date`: le jour doit compter deux chiffres et exister dans le mois"},
           {R"({"version": "1.2.0", "pub_date": "2024-05-01 12:00:00Z"})",
            "invalid value for `pub_date`: un « T » est attendu entre la date et l'heure"},
           {R"({"version": "1.2.0", "pub_date": "2024-05-01T12:00:00"})",
            "invalid value for `pub_date`: le fuseau horaire manque (« Z » ou ±hh:mm)"},
           {R"({"version": "1.2.0", "pub_date": "2024-05-01T24:00:00Z"})",
            "invalid value for `pub_date`: l'heure doit compter deux chiffres, de 00 à 23"},
           {R"({"version": "1.2.0", "pub_date": "2024-05-01T12:00:00+0200"})",
            "invalid value for `pub_date`: le fuseau horaire doit s'écrire ±hh:mm"},
           {R"({"version": "1.2.0", "pub_date": "2024-05-01T12:00:00Z trailing"})",
            "invalid value for `pub_date`: du texte suit la date et l'heure"},
           {R"({"version": "1.2.0", "pub_date": "1er mai 2024"})",
            "invalid value for `pub_date`: l'année doit compter quatre chiffres"},
           {R"({"version": "1.2.0", "platforms": []})", "le champ `platforms` n'est pas un objet"},
           {R"({"version": "1.2.0", "platforms": {"linux-x86_64": "https://u.example/p"}})",
            "la plateforme « linux-x86_64 » n'est pas un objet"},
           {R"({"version": "1.2.0", "platforms": {"a": {"url": 1}}})",
            "le champ `url` de la plateforme « a » n'est pas un texte"},
           {R"({"version": "1.2.0", "signature": ["x"]})", "le champ `signature` n'est pas un texte"},
       }) {
    // Each body must fail. ASSERT stops at the first body that parses, because result.error()
    // below would then have no error to read.
    auto result = update::parse_release(c.body);
    ASSERT_FALSE(result) << c.body;
    std::string expected = c.error;
    // An expected text that ends in the three-byte ellipsis is a prefix. The ellipsis is cut off,
    // and the error must start with what remains and be longer than it, so that some reason
    // follows.
    if (expected.ends_with("…")) {
      expected.resize(expected.size() - std::string("…").size());
      EXPECT_TRUE(result.error().starts_with(expected)) << c.body << " → " << result.error();
      EXPECT_GT(result.error().size(), expected.size()) << "a reason follows";
    } else {
      EXPECT_EQ(result.error(), expected) << c.body;
    }
  }
  // check_rfc3339 also accepts a lower-case t and z, a leap second written as 60, a negative
  // offset, fractional seconds and the extra day of a leap year.
  for (const char* good : {"2024-05-01T12:00:00Z", "2024-05-01t12:00:00z", "2024-12-31T23:59:60-05:30",
                           "2000-02-29T00:00:00.5Z"}) {
    EXPECT_TRUE(update::check_rfc3339(good)) << good;
  }
}

// Every body here parses, so each failure comes from choose_package. A missing url or signature is
// reported at choice time, in English, whether the fields are flat or inside a platform object. A
// relative url gets a French message quoting it. With kind deb, the message lists the keys tried,
// the kind-specific key first.
TEST(UpdateRelease, PackageChoiceErrors) {
  struct Case {
    const char* body;
    // nullopt means only the plain target-architecture key is tried.
    std::optional<std::string_view> kind;
    const char* error;
  };
  for (
      const Case& c : std::vector<Case>{
          {R"({"version": "1.2.0", "platforms": {"windows-x86_64": {"url": "https://u.example/w", "signature": "s"}}})",
           std::nullopt, "the platform `linux-x86_64` was not found in the response `platforms` object"},
          {R"({"version": "1.2.0", "platforms": {}})", "deb",
           "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the "
           "response "
           "`platforms` object"},
          {R"({"version": "1.2.0", "signature": "s"})", std::nullopt,
           "the `url` field was not set on the updater response"},
          {R"({"version": "1.2.0", "url": "https://u.example/p"})", std::nullopt,
           "the `signature` field was not set on the updater response"},
          {R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://u.example/p"}}})",
           std::nullopt, "the `signature` field was not set on the updater response"},
          {R"({"version": "1.2.0", "url": "/relative/p.bin", "signature": "s"})", std::nullopt,
           "le champ `url` n'est pas une adresse valide : « /relative/p.bin »"},
      }) {
    // This ASSERT separates a parse failure from the choice failure under test.
    auto release = update::parse_release(c.body);
    ASSERT_TRUE(release) << c.body << ": " << release.error();
    auto package = update::choose_package(*release, "linux", "x86_64", c.kind);
    ASSERT_FALSE(package) << c.body;
    EXPECT_EQ(package.error(), c.error);
  }
}

// release_notice builds the first line from the offered version, without its leading v but with
// pre-release and build metadata, followed by the version in use. The notes are trimmed of
// surrounding white space, Unicode spaces included, and placed on their own lines. Absent or blank
// notes add nothing. The closing sentence always ends the text, and the title and accept label do
// not depend on the release.
TEST(UpdateNotices, ReleaseNoticeText) {
  const std::string closing = "Vos documents et vos réglages sont conservés.";
  struct Case {
    const char* version;
    std::optional<std::string> notes;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"v1.2.0", "  Corrections de sécurité.\nNouveau menu.\n\n",
            "Version 1.2.0 disponible (vous utilisez la 1.1.0).\nCorrections de sécurité.\nNouveau menu.\n" +
                closing},
           {"1.2.0-rc.1+b5", std::nullopt,
            "Version 1.2.0-rc.1+b5 disponible (vous utilisez la 1.1.0).\n" + closing},
           // Notes of white space only (U+00A0, U+3000 included) leave a single line break.
           {"1.2.0", " \t\n\u00a0\u3000", "Version 1.2.0 disponible (vous utilisez la 1.1.0).\n" + closing},
           {"1.2.0", "", "Version 1.2.0 disponible (vous utilisez la 1.1.0).\n" + closing},
       }) {
    // make_update fixes the version in use at 1.1.0, which is why every expected first line quotes
    // it.
    auto notice = update::release_notice(make_update(c.version, c.notes));
    EXPECT_EQ(notice.title, "Mise à jour de ORVA Meralt");
    EXPECT_EQ(notice.text, c.text);
    EXPECT_EQ(notice.accept, "Mettre à jour");
  }
}

// Called with true, check_notice gives each outcome kind its own notice. Called with false, it
// gives none, except for a found release. build_failed and check_failed append the error after a
// French lead-in, while no_base and up_to_date ignore the error. None of these notices carries an
// accept label.
TEST(UpdateNotices, CheckOutcomes) {
  using Kind = update::CheckOutcome::Kind;
  const std::string product = "ORVA Meralt";
  struct Case {
    Kind kind;
    const char* error;
    std::optional<update::Notice> interactive;
  };
  for (const Case& c : std::vector<Case>{
           {Kind::no_base, "",
            update::Notice{
                product,
                "Aucun serveur de mises à jour n'est connu de cette application. Connectez-vous à un "
                "serveur ORVA en https (menu de l'application), puis recommencez.",
                std::nullopt}},
           {Kind::build_failed, "aucune adresse du service des mises à jour n'est configurée",
            update::Notice{product,
                           "La recherche de mise à jour n'a pas pu démarrer : aucune adresse du service des "
                           "mises à jour n'est configurée",
                           std::nullopt}},
           {Kind::check_failed, "Could not fetch a valid release JSON from the remote",
            update::Notice{
                product,
                "Le serveur des mises à jour ne répond pas : Could not fetch a valid release JSON from "
                "the remote",
                std::nullopt}},
           {Kind::up_to_date, "", update::Notice{product, "ORVA Meralt est à jour.", std::nullopt}},
       }) {
    // No update travels with these kinds, so the third field is empty.
    update::CheckOutcome outcome{c.kind, c.error, std::nullopt};
    EXPECT_EQ(update::check_notice(outcome, true), c.interactive);
    EXPECT_EQ(update::check_notice(outcome, false), std::nullopt) << "a silent check shows no failure";
  }
  // A found release is shown either way.
  update::CheckOutcome found{Kind::found, "", make_update("1.2.0", std::nullopt)};
  // For found, the notice equals release_notice of the carried update, accept label included, for
  // both values of the flag.
  EXPECT_EQ(update::check_notice(found, false), update::release_notice(*found.update));
  EXPECT_EQ(update::check_notice(found, true), update::release_notice(*found.update));

  // The notice shown during download and verification has a fixed text and no accept label.
  EXPECT_EQ(update::progress_notice(),
            (update::Notice{"Mise à jour de ORVA Meralt",
                            "Téléchargement et vérification en cours… L'application redémarrera toute seule.",
                            std::nullopt}));
  // The cause is quoted verbatim after the lead-in, and a second line says the current application
  // stays in place.
  EXPECT_EQ(update::install_failure_notice("Download request failed with status: 404 Not Found"),
            (update::Notice{
                product,
                "La mise à jour n'a pas pu être installée : Download request failed with status: 404 Not "
                "Found\nL'application actuelle reste en place.",
                std::nullopt}));
}

// The causes the updater gives the user are French: a failed exchange and a
// system error number.
TEST(UpdateErrors, FrenchCauses) {
  using F = net::HttpsFailure;
  using C = net::HttpsCause;
  // One exchange failure: its kind plus a finer cause, a pair that selects the French text.
  struct Exchange {
    F failure;
    C cause;
    const char* text;
  };
  // For unreachable, each cause has its own text, and other falls back to a generic one. For
  // other, the redirect causes are named and anything else reads as an interrupted exchange. The
  // too_large text quotes the limit passed in, while the redirect count of 10 is fixed in the
  // text.
  for (const Exchange& c : std::vector<Exchange>{
           {F::no_client, C::none, "le client HTTPS de l'application n'a pas pu démarrer"},
           {F::bad_address, C::other, "l'adresse n'est pas utilisable"},
           {F::timed_out, C::other, "le serveur n'a pas répondu à temps"},
           {F::too_large, C::other, "la réponse dépasse 1048576 octets"},
           {F::unreachable, C::name, "le nom du serveur est introuvable"},
           {F::unreachable, C::connection, "la connexion au serveur a échoué"},
           {F::unreachable, C::proxy, "le proxy n'a pas ouvert la connexion au serveur"},
           {F::unreachable, C::tls, "la connexion sécurisée avec le serveur a échoué"},
           {F::unreachable, C::certificate, "le certificat du serveur n'est pas reconnu"},
           {F::unreachable, C::other, "le serveur est injoignable"},
           {F::other, C::redirects, "le serveur redirige plus de 10 fois"},
           {F::other, C::redirect_scheme, "le serveur redirige vers une adresse qui n'est pas en https"},
           {F::other, C::other, "l'échange avec le serveur a été interrompu"},
       }) {
    // The limit passed is 1 << 20, that is 1048576 bytes, which is the number the too_large text
    // must show.
    EXPECT_EQ(update::exchange_failure_text(c.failure, c.cause, std::size_t{1} << 20), c.text);
  }
  struct System {
    int error;
    const char* text;
  };
  // Known errno values map to a phrase. Any other number, such as 4242, is written as a generic
  // system error followed by the number.
  for (const System& c : std::vector<System>{
           {ENOEXEC, "le fichier n'est pas un programme exécutable"},
           {EACCES, "accès refusé"},
           {ENOENT, "fichier ou dossier introuvable"},
           {ENOSPC, "plus de place sur le disque"},
           {ETXTBSY, "le fichier est en cours d'écriture"},
           {4242, "erreur système 4242"},
       }) {
    EXPECT_EQ(update::system_error_text(c.error), c.text);
  }
}

// Pending holds at most one update. take on an empty holder yields nothing, and a second replace
// overwrites the first, so 1.3.0 comes out. take then leaves the holder empty again.
TEST(UpdatePending, ReplaceAndTake) {
  update::Pending pending;
  EXPECT_FALSE(pending.take());
  pending.replace(make_update("1.2.0", std::nullopt));
  pending.replace(make_update("1.3.0", std::nullopt));
  auto taken = pending.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->version.to_string(), "1.3.0");
  EXPECT_FALSE(pending.take()) << "taking leaves it empty";
}

// banner_json writes title, text and accept, with null for a missing accept, and always adds the
// install route. Newlines and quotes are escaped, while </script> and non-ASCII text stay as
// written. The Notice overload yields the same object from a release notice.
TEST(UpdateBanner, JsonAndScript) {
  EXPECT_EQ(update::banner_json("T", "a\n\"b\" </script>", std::nullopt),
            R"({"title":"T","text":"a\n\"b\" </script>","accept":null,"route":"/__orva_update__/install"})");
  EXPECT_EQ(
      update::banner_json(update::release_notice(make_update("1.2.0", std::nullopt))),
      R"({"title":"Mise à jour de ORVA Meralt","text":"Version 1.2.0 disponible (vous utilisez la 1.1.0).\n)"
      R"(Vos documents et vos réglages sont conservés.","accept":"Mettre à jour",)"
      R"("route":"/__orva_update__/install"})");
  // The script is the prefix, the JSON object and ");". The prefix therefore ends by opening the
  // call that receives the object.
  EXPECT_TRUE(update::update_banner_script_prefix().ends_with("})("));
  EXPECT_EQ(update::update_banner_script("{}"), std::string(update::update_banner_script_prefix()) + "{});");
}

// Runs the banner script against a minimal document in Node and reports what
// it built, as JSON lines.
std::string run_banner(const std::string& json, const std::string& actions) {
  // Each run gets its own temporary directory for the harness and its output.
  update_test::TempDir dir;
  // The harness fakes only what the banner script uses: elements, a document whose getElementById
  // walks from the root, and a window location. setTimeout only records the callback and delay, so
  // a test fires a timer by hand. report prints one JSON line describing the banner, or just the
  // body's child count and the location when there is none. show evaluates the prefix with a new
  // object, like a second call into the page.
  const std::string harness = R"JS(
class El {
  constructor(tag) { this.tagName = tag; this.children = []; this.parent = null; this.style = {}; this.attrs = {};
    this.listeners = {}; this.textContent = ''; this.disabled = false; this.id = ''; }
  setAttribute(k, v) { this.attrs[k] = String(v); }
  appendChild(c) { c.parent = this; this.children.push(c); return c; }
  remove() { if (this.parent) { this.parent.children.splice(this.parent.children.indexOf(this), 1); this.parent = null; } }
  get isConnected() { let e = this; while (e.parent) e = e.parent; return e === document.documentElement; }
  addEventListener(t, f) { this.listeners[t] = f; }
  click() { this.listeners.click && this.listeners.click(); }
}
const timers = [];
globalThis.setTimeout = (f, ms) => timers.push({ f, ms });
const root = new El('html'), body = new El('body');
root.appendChild(body);
globalThis.document = {
  documentElement: root, body,
  createElement: (t) => new El(t),
  getElementById(id) { const walk = (e) => e.id === id ? e : e.children.map(walk).find(Boolean); return walk(root); },
};
globalThis.window = { location: { href: 'https://page.example/x' } };
const banner = () => document.getElementById('orva-update-banner');
const report = (label) => { const b = banner(); console.log(JSON.stringify(b ? {
  label, count: body.children.length, role: b.attrs.role, live: b.attrs['aria-live'], position: b.style.cssText.includes('position:fixed'),
  title: b.children[0].tagName + ':' + b.children[0].textContent, text: b.children[1].textContent,
  buttons: b.children[2].children.map((x) => x.textContent + (x.disabled ? '(disabled)' : '')),
  timers: timers.map((t) => t.ms), href: window.location.href } : { label, count: body.children.length,
  href: window.location.href })); };
const show = (d) => { eval(SCRIPT_PREFIX + JSON.stringify(d) + ');'); };
)JS";
  // The prefix and the full script are embedded as JSON string literals, which JavaScript reads as
  // strings, so their quotes and newlines survive. The file runs SCRIPT_PREFIX, then the fake DOM,
  // then the banner for json, then the actions, so every action meets a banner already shown.
  update_test::write_file(
      dir / "harness.js",
      "const SCRIPT_PREFIX = " + nlohmann::json(std::string(update::update_banner_script_prefix())).dump() +
          ";\n" + harness + "eval(" + nlohmann::json(update::update_banner_script(json)).dump() + ");\n" +
          actions);
  // Node's standard output goes to out.txt, and both paths are quoted for the shell.
  std::string cmd =
      "node " + update_test::quote(dir / "harness.js") + " > " + update_test::quote(dir / "out.txt");
  // A non-zero status, from a thrown exception for example, fails the test. Whatever was written
  // is still returned and compared.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return update_test::read_file(dir / "out.txt");
}

// The title becomes a strong element, and the text keeps the tag as plain text because it is set
// through textContent. Clicking the second button, the accept, disables it with a progress label
// and sets the location to the route. The first button stays, and no timer is armed.
TEST(UpdateBanner, ScriptBuildsTheBanner) {
  // A release banner: accept sets the page's location to the install route.
  std::string out = run_banner(update::banner_json("Mise à jour", "Ligne 1\nLigne <b>2</b>", "Mettre à jour"),
                               "report('shown');\n"
                               "banner().children[2].children[1].click(); report('accepted');\n");
  // out is compared as one string, so key order and the newline after each report matter.
  EXPECT_EQ(
      out,
      R"J({"label":"shown","count":1,"role":"alertdialog","live":"assertive","position":true,)J"
      R"J("title":"strong:Mise à jour","text":"Ligne 1\nLigne <b>2</b>","buttons":["Plus tard","Mettre à jour"],)J"
      R"J("timers":[],"href":"https://page.example/x"})J"
      "\n"
      R"J({"label":"accepted","count":1,"role":"alertdialog","live":"assertive","position":true,)J"
      R"J("title":"strong:Mise à jour","text":"Ligne 1\nLigne <b>2</b>",)J"
      R"J("buttons":["Plus tard","Préparation…(disabled)"],"timers":[],"href":"/__orva_update__/install"})J"
      "\n");

  // A plain notice replaces an earlier banner, closes itself after 20 s, and "Fermer" removes it.
  out = run_banner(update::banner_json("ORVA Meralt", "ORVA Meralt est à jour.", std::nullopt),
                   "show({title: 'B', text: 'deux', accept: null, route: '/__orva_update__/install'});\n"
                   "report('second');\n"
                   "timers[1].f(); report('expired');\n"
                   "show({title: 'C', text: 'trois', accept: 'OK', route: '/r'});\n"
                   "banner().children[2].children[0].click(); report('later');\n");
  // A notice without accept has only a close button and arms a 20000 ms timer. A second show
  // replaces the first banner, so count stays 1 while both timers remain recorded. Firing the
  // second timer removes the banner. A third banner with an accept label is removed by its first
  // button, and the location never changes.
  EXPECT_EQ(out, R"J({"label":"second","count":1,"role":"alertdialog","live":"assertive","position":true,)J"
                 R"J("title":"strong:B","text":"deux","buttons":["Fermer"],"timers":[20000,20000],)J"
                 R"J("href":"https://page.example/x"})J"
                 "\n"
                 R"J({"label":"expired","count":0,"href":"https://page.example/x"})J"
                 "\n"
                 R"J({"label":"later","count":0,"href":"https://page.example/x"})J"
                 "\n");
}

}  // namespace
