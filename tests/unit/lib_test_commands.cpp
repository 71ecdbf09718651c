// The launcher commands' own logic, without windows: the guard, the changes
// that save_server, remove_server, select_server and check_active make to the
// settings, and the JSON forms of their answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/commands.h"
#include "module/module.h"
#include "settings/addresses.h"

namespace {

using settings::ServerProfile;
using settings::Settings;

// Normalises a typed server address the way the commands do; a rejected text is reported as a test
// failure naming it.
url::Url address(std::string_view text) {
  auto a = settings::normalize_server_address(text);
  EXPECT_TRUE(a.has_value()) << text;
  return *a;
}

// A diagnostic in which the address, web and backend checks all passed, in the field order url,
// address_ok, web_ok, backend_ok, latency_ms, message.
probe::Diagnostic passed(std::string_view url, std::uint64_t latency = 42) {
  return {std::string(url), true, true, true, latency, "Connexion vérifiée."};
}

// Each fixture profile carries last_ok 100 and latency 7, so a test can see when a save or stamp
// replaces them.
ServerProfile profile(std::string url, std::string label, std::uint64_t last_opened = 0) {
  return {std::move(url), std::move(label), 100, 7, last_opened};
}

std::vector<std::string> urls(const Settings& s) {
  std::vector<std::string> out;
  // URLs in list order, so a test can compare the order alone.
  for (const auto& p : s.servers) out.push_back(p.url);
  return out;
}

// A settings fixture with three saved servers, b active.
Settings three() {
  Settings s;
  // The distinct last_opened values 11, 22 and 33 show which entry's value a save keeps.
  s.servers = {profile("https://a.example/", "A", 11), profile("https://b.example/", "B", 22),
               profile("https://c.example:8443/", "C", 33)};
  s.active = "https://b.example/";
  return s;
}

Settings numbered(int count) {
  Settings s;
  for (int i = 0; i < count; ++i)
    s.servers.push_back(profile("https://s" + std::to_string(i) + ".example/", "S" + std::to_string(i)));
  // The first server is active; count must be at least one for front().
  s.active = s.servers.front().url;
  return s;
}

// ensure_local_window returns no error only for the window labelled exactly settings whose address
// uses the orva scheme, whatever its host. http and https addresses are refused even on localhost
// names, and a window with no address gets ERR_NO_LOCAL_WINDOW whatever its label.
TEST(Guard, AdmitsOnlyTheLauncherOnTheLocalOrigin) {
  const std::string refused = lib::ERR_NOT_LOCAL;
  struct Case {
    std::string label;
    std::optional<std::string> address;
    std::optional<std::string> expected;
  } cases[] = {
      {"settings", "orva://localhost/index.html", std::nullopt},
      {"settings", "orva://elsewhere/any/path", std::nullopt},  // the scheme alone suffices
      {"settings", "http://orva.localhost:8080/x", refused},
      {"settings", "https://orva.localhost/", refused},
      {"main", "orva://localhost/index.html", refused},
      {"popup-1", "orva://localhost/index.html", refused},
      {"Settings", "orva://localhost/index.html", refused},
      {"settings", "https://127.0.0.1:8443/meralt/", refused},
      {"settings", "https://localhost/", refused},
      {"settings", "https://orva.localhost.example/", refused},
      {"settings", std::nullopt, std::string(lib::ERR_NO_LOCAL_WINDOW)},
      {"main", std::nullopt, std::string(lib::ERR_NO_LOCAL_WINDOW)},
  };
  for (const auto& c : cases) {
    std::optional<url::Url> a;
    if (c.address) {
      a = url::Url::parse(*c.address);
      ASSERT_TRUE(a) << *c.address;
    }
    EXPECT_EQ(lib::ensure_local_window(c.label, a), c.expected) << c.label << " " << c.address.value_or("-");
  }
}

// display_name trims the label, including Unicode spaces such as no-break and ideographic space,
// and falls back to host and non-default port when nothing is left. It keeps at most 60
// characters, counted as code points after trimming.
TEST(DisplayName, LabelRules) {
  const url::Url plain = address("https://srv.example/");
  const url::Url with_port = address("https://127.0.0.1:8443/");
  const std::string seventy(70, 'x');
  // The cut falls just after the space, and the cut text is not trimmed again: 59 y plus one
  // space.
  const std::string space_at_60 = std::string(59, 'y') + " z";
  std::string accents;
  // Seventy two-byte characters make 140 bytes, so a byte count would cut at a different place.
  for (int i = 0; i < 70; ++i) accents += "é";
  struct Case {
    std::optional<std::string> label;
    const url::Url& address;
    std::string expected;
  } cases[] = {
      {std::nullopt, plain, "srv.example"},
      {"", plain, "srv.example"},
      {"   ", plain, "srv.example"},
      {"\t\u00A0\u3000", with_port, "127.0.0.1:8443"},
      {std::nullopt, with_port, "127.0.0.1:8443"},
      {"  Siège  ", plain, "Siège"},
      {seventy, plain, std::string(60, 'x')},
      {space_at_60, plain, std::string(59, 'y') + " "},
      {accents, plain, accents.substr(0, 120)},        // 60 characters of two bytes
      {"   " + seventy, plain, std::string(60, 'x')},  // counted after trimming
  };
  for (const auto& c : cases)
    EXPECT_EQ(lib::display_name(c.label, c.address), c.expected) << c.label.value_or("<none>");
}

// The typed address lacks its slash and the label has spaces. The stored entry has the normalised
// URL, the trimmed label, last_ok set to the given time 5000, the diagnostic's latency 9 and
// last_opened 0.
TEST(SaveServer, NewServerGoesFirstAndBecomesActive) {
  Settings s = three();
  lib::save_server_apply(s, address("https://d.example"), std::string(" D "), passed("https://d.example/", 9),
                         5000);
  EXPECT_EQ(urls(s), (std::vector<std::string>{"https://d.example/", "https://a.example/",
                                               "https://b.example/", "https://c.example:8443/"}));
  EXPECT_EQ(s.servers.front(), (ServerProfile{"https://d.example/", "D", 5000, 9, 0}));
  EXPECT_EQ(s.active, "https://d.example/");
}

TEST(SaveServer, SavedAgainReplacesTheEntryAndKeepsLastOpened) {
  Settings s = three();
  s.servers.push_back(profile("https://c.example:8443/", "C twice", 99));  // a duplicate from the file
  // Typed in upper case, the address still matches c, and every entry with that URL is dropped.
  // The one kept carries the first match's last_opened 33, not the duplicate's 99, and with no
  // label the host and port become the name.
  lib::save_server_apply(s, address("https://C.example:8443/"), std::nullopt,
                         passed("https://c.example:8443/"), 6000);
  EXPECT_EQ(urls(s), (std::vector<std::string>{"https://c.example:8443/", "https://a.example/",
                                               "https://b.example/"}));
  // The first entry's last_opened survives; name and check times are new.
  EXPECT_EQ(s.servers.front(), (ServerProfile{"https://c.example:8443/", "c.example:8443", 6000, 42, 33}));
  EXPECT_EQ(s.active, "https://c.example:8443/");
}

TEST(SaveServer, ListIsCutToTwelve) {
  {
    // A new address on a full list of twelve pushes the last one out.
    Settings s = numbered(12);
    lib::save_server_apply(s, address("https://new.example/"), std::nullopt, passed("https://new.example/"),
                           1);
    ASSERT_EQ(s.servers.size(), 12u);
    EXPECT_EQ(s.servers.front().url, "https://new.example/");
    EXPECT_EQ(s.servers.back().url, "https://s10.example/");  // s11 dropped
  }
  {
    Settings s = numbered(12);
    // Moving an existing entry to the front keeps the count, so nothing is dropped.
    lib::save_server_apply(s, address("https://s7.example/"), std::nullopt, passed("https://s7.example/"), 1);
    ASSERT_EQ(s.servers.size(), 12u);
    EXPECT_EQ(s.servers.front().url, "https://s7.example/");
    EXPECT_EQ(s.servers.back().url, "https://s11.example/");
  }
  {
    // After s3 moves first, the list is cut to twelve: s0 to s2 and s4 to s11 follow, and s12 to
    // s14 are dropped.
    Settings s = numbered(15);  // a file may hold more than twelve
    lib::save_server_apply(s, address("https://s3.example/"), std::nullopt, passed("https://s3.example/"), 1);
    ASSERT_EQ(s.servers.size(), 12u);
    EXPECT_EQ(s.servers[0].url, "https://s3.example/");
    EXPECT_EQ(s.servers[1].url, "https://s0.example/");
    EXPECT_EQ(s.servers[11].url, "https://s11.example/");
  }
}

// remove_server_apply normalises the text before looking it up, so case and surrounding spaces do
// not matter. If the removed server was active, the first remaining one becomes active.
TEST(RemoveServer, KeyAndActiveMove) {
  struct Case {
    std::string url;
    std::vector<std::string> left;
    std::string active;
  } cases[] = {
      // The active one: the first remaining becomes active.
      {"https://b.example/", {"https://a.example/", "https://c.example:8443/"}, "https://a.example/"},
      // Typed otherwise, it still names the same server.
      {"  B.EXAMPLE  ", {"https://a.example/", "https://c.example:8443/"}, "https://a.example/"},
      // Another one: active unchanged.
      {"https://a.example/", {"https://b.example/", "https://c.example:8443/"}, "https://b.example/"},
      // Unknown or not an address: nothing changes.
      {"https://z.example/",
       {"https://a.example/", "https://b.example/", "https://c.example:8443/"},
       "https://b.example/"},
      {"http://b.example/",
       {"https://a.example/", "https://b.example/", "https://c.example:8443/"},
       "https://b.example/"},
  };
  for (const auto& c : cases) {
    Settings s = three();
    // An http address fails normalisation, so it is looked up as typed and matches no https entry.
    lib::remove_server_apply(s, c.url);
    EXPECT_EQ(urls(s), c.left) << c.url;
    EXPECT_EQ(s.active, c.active) << c.url;
  }
}

TEST(RemoveServer, TextThatDoesNotNormaliseIsTheKeyAsReceived) {
  Settings s;
  s.servers = {profile("http://x y/", "x"), profile("https://a.example/", "A")};
  s.active = "http://x y/";
  lib::remove_server_apply(s, " http://x y/");  // not trimmed: names nothing
  EXPECT_EQ(s.servers.size(), 2u);
  lib::remove_server_apply(s, "http://x y/");
  EXPECT_EQ(urls(s), std::vector<std::string>{"https://a.example/"});
  EXPECT_EQ(s.active, "https://a.example/");

  lib::remove_server_apply(s, "a.example");
  EXPECT_TRUE(s.servers.empty());
  EXPECT_EQ(s.active, "");
}

// select_server_apply matches the normalised address. An unknown server or a rejected address
// returns an error and leaves the settings equal to before.
TEST(SelectServer, KnownUnknownAndBadAddresses) {
  Settings s = three();
  ASSERT_TRUE(lib::select_server_apply(s, "https://A.EXAMPLE"));
  EXPECT_EQ(s.active, "https://a.example/");

  const Settings before = s;
  auto unknown = lib::select_server_apply(s, "https://z.example/");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Serveur inconnu sur ce poste.");
  EXPECT_EQ(s, before);

  auto bad = lib::select_server_apply(s, "http://a.example/");
  ASSERT_FALSE(bad);
  // The normaliser's own error text is returned unchanged.
  EXPECT_EQ(bad.error(), settings::normalize_server_address("http://a.example/").error());
  EXPECT_EQ(s, before);
}

// check_active_stamp updates only the first profile with the tested URL, giving it the new time
// and latency while its label and last_opened stay.
TEST(CheckActive, StampsOnlyAfterAFullSuccess) {
  const url::Url b = address("https://b.example/");
  {
    Settings s = three();
    s.servers.push_back(profile("https://b.example/", "B again"));
    EXPECT_TRUE(lib::check_active_stamp(s, b, passed(b.href(), 321), 7777));
    EXPECT_EQ(s.servers[1], (ServerProfile{"https://b.example/", "B", 7777, 321, 22}));
    EXPECT_EQ(s.servers[3], profile("https://b.example/", "B again"));  // only the first
  }
  // Backend, web and address fail in turn; any false flag gives false and no change.
  for (auto d : {probe::Diagnostic{"https://b.example/", true, true, false, 50, "x"},
                 probe::Diagnostic{"https://b.example/", true, false, false, 0, "x"},
                 probe::Diagnostic{"https://b.example/", false, true, true, 50, "x"}}) {
    Settings s = three();
    const Settings before = s;
    EXPECT_FALSE(lib::check_active_stamp(s, b, d, 7777));
    EXPECT_EQ(s, before);
  }
  {
    // Removed during the test: nothing stamped, but the save still happens.
    Settings s = three();
    const Settings before = s;
    EXPECT_TRUE(
        lib::check_active_stamp(s, address("https://gone.example/"), passed("https://gone.example/"), 1));
    EXPECT_EQ(s, before);
  }
}

// Keys come out in a fixed order. Quotes and backslashes in a label are escaped, non-ASCII text is
// written as UTF-8, and the full 64-bit maximum is printed as a number. platform_open echoes
// desktop_state_from's second argument.
TEST(Json, DesktopStateAndSaveReply) {
  Settings s;
  s.active = "https://a.example/";
  s.auto_open = false;
  s.servers = {{"https://a.example/", "Siège \"central\" — é\\", 1700000000, 87, 0},
               {"https://b.example:8443/", "", 0, 0, 18446744073709551615ull}};
  const lib::DesktopState state = lib::desktop_state_from(s, true);
  const std::string expected_state =
      R"j({"active":"https://a.example/","auto_open":false,"servers":[)j"
      R"j({"url":"https://a.example/","label":"Siège \"central\" — é\\","last_ok":1700000000,"last_latency_ms":87,"last_opened":0},)j"
      R"j({"url":"https://b.example:8443/","label":"","last_ok":0,"last_latency_ms":0,"last_opened":18446744073709551615}],)j"
      R"j("version":"1.0.0","os":"Windows","platform_open":true})j";
  EXPECT_EQ(lib::serialize_desktop_state(state), expected_state);

  const std::string empty =
      R"j({"active":"","auto_open":true,"servers":[],"version":"1.0.0","os":"Windows","platform_open":false})j";
  EXPECT_EQ(lib::serialize_desktop_state(lib::desktop_state_from(Settings{}, false)), empty);

  // The newline in the message is written as the escape \n, and the reply nests the diagnostic and
  // state objects.
  probe::Diagnostic d{"https://a.example/", true, true, false, 12, "Ligne\n2"};
  EXPECT_EQ(
      lib::serialize_save_server_reply(d, lib::desktop_state_from(Settings{}, false)),
      R"j({"diagnostic":{"url":"https://a.example/","address_ok":true,"web_ok":true,"backend_ok":false,)j"
      R"j("latency_ms":12,"message":"Ligne\n2"},"state":)j" +
          empty + "}");
}

// module_info lists pages as id and label pairs in MENU_PAGES order. open_server is written as
// null when absent and, when set, as the exact string, spaces included.
TEST(Json, ModuleInfo) {
  const lib::ModuleInfo info = lib::module_info();
  EXPECT_EQ(info.name, "ORVA Meralt");
  EXPECT_EQ(info.start, "/meralt/");
  ASSERT_EQ(info.pages.size(), module::MENU_PAGES.size());
  EXPECT_EQ(info.pages[2], (std::pair<std::string, std::string>{"alerts", "Alertes d'intégrité"}));
  // This build names a public server, given exactly as set.
  ASSERT_TRUE(module::has_open_server());
  EXPECT_EQ(info.open_server, module::OPEN_SERVER());

  const std::string pages =
      R"j([["home","Meralt émis"],["check","Contrôler un fichier"],["alerts","Alertes d'intégrité"],)j"
      R"j(["office","Outils du bureau"],["files","Mes fichiers (ORVA Cloud)"]])j";
  lib::ModuleInfo none = info;
  none.open_server.reset();
  EXPECT_EQ(lib::serialize_module_info(none),
            R"j({"name":"ORVA Meralt","start":"/meralt/","pages":)j" + pages + R"j(,"open_server":null})j");
  lib::ModuleInfo some = info;
  some.open_server = " https://open.example ";
  EXPECT_EQ(lib::serialize_module_info(some), R"j({"name":"ORVA Meralt","start":"/meralt/","pages":)j" +
                                                  pages + R"j(,"open_server":" https://open.example "})j");
}

}  // namespace
