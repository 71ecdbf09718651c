/*
 * Tests the shell's navigation rules against one platform origin on port 8443: which paths are app
 * paths, whether a navigation stays in the window, is handed to the system or triggers a reserved
 * route, what a new-window request becomes, and which addresses turn into an external launch
 * command. A navigation decision pairs an allow flag with an effect. Every address first goes
 * through the URL parser, so the rules see the parsed, serialised form. Reserved routes and app
 * paths count only on the platform's exact scheme, host and port.
 */
#include <gtest/gtest.h>

#include "shell/navigation.h"

namespace {

using shell::NavigationDecision;
using shell::NavigationEffect;

// A parse failure is recorded, and about:blank is returned so the row goes on instead of
// dereferencing an empty result.
url::Url parse(std::string_view text) {
  auto u = url::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : *url::Url::parse("about:blank");
}

// Built once on first use; origin() drops the "/meralt/" path, so only scheme, host and port 8443
// matter.
const url::Origin& platform() {
  static const url::Origin origin = parse("https://orva.example:8443/meralt/").origin();
  return origin;
}

// The size and both ends of the table are pinned, so adding, dropping or reordering prefixes fails
// here.
TEST(AppPath, Table) {
  EXPECT_EQ(shell::APP_PATH_PREFIXES.size(), 15u);
  EXPECT_EQ(shell::APP_PATH_PREFIXES.front(), "/meralt/");
  EXPECT_EQ(shell::APP_PATH_PREFIXES.back(), "/media/");
  // Matching is case-sensitive and needs the trailing slash: "/meralt" and "/meraltx/" fail. "/"
  // counts only on its own, since "/admin/" fails. "/collaboration/" and "/invitation/" fail while
  // longer paths under them pass, and a leading "//" fails.
  const struct {
    std::string_view path;
    bool expected;
  } cases[] = {
      {"", false},
      {"/", true},
      {"/meralt/", true},
      {"/meralt/controle/", true},
      {"/meralt", false},
      {"/Meralt/", false},
      {"/meraltx/", false},
      {"/admin/", false},
      {"/static/css/app.css", true},
      {"/collaboration/cloud/x", true},
      {"/collaboration/", false},
      {"/invitation/accept/abc", true},
      {"/invitation/", false},
      {"/v/", true},
      {"/v", false},
      {"//meralt/", false},
      {"meralt/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_app_path(c.path), c.expected) << "'" << c.path << "'";
}

// On the platform origin, app paths stay in the window with no effect, and "ORVA.example" matches
// because the parser lower-cases the host. Other paths open externally. The two reserved routes
// match on the exact path, ignoring query and fragment, and a trailing slash breaks the match.
TEST(Navigation, SameOrigin) {
  const struct {
    std::string_view address;
    NavigationDecision expected;
  } cases[] = {
      {"https://orva.example:8443/meralt/", {true, NavigationEffect::none}},
      {"https://orva.example:8443/meralt/controle/?id=4", {true, NavigationEffect::none}},
      {"https://orva.example:8443/login/?next=/meralt/", {true, NavigationEffect::none}},
      {"https://orva.example:8443/", {true, NavigationEffect::none}},
      {"https://ORVA.example:8443/meralt/#top", {true, NavigationEffect::none}},
      {"https://orva.example:8443/meralt", {false, NavigationEffect::open_external}},
      {"https://orva.example:8443/Meralt/", {false, NavigationEffect::open_external}},
      {"https://orva.example:8443/meraltx/", {false, NavigationEffect::open_external}},
      {"https://orva.example:8443/admin/", {false, NavigationEffect::open_external}},
      {"https://orva.example:8443/__orva_desktop_server_settings__?x=1",
       {false, NavigationEffect::show_launcher_drawer}},
      {"https://orva.example:8443/__orva_desktop_server_settings__#a",
       {false, NavigationEffect::show_launcher_drawer}},
      {"https://orva.example:8443/__orva_desktop_server_settings__/",
       {false, NavigationEffect::open_external}},
      {"https://orva.example:8443/__orva_update__/install", {false, NavigationEffect::spawn_update_install}},
      {"https://orva.example:8443/__orva_update__/install/", {false, NavigationEffect::open_external}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::navigation_decision(parse(c.address), platform()), c.expected) << c.address;
}

// Only exactly "about:blank" is allowed; other about: addresses and data: addresses are refused
// with no effect. Other https and http origins and mailto:, tel:, blob: and ftp: addresses are
// handed outward.
TEST(Navigation, OtherOrigins) {
  const struct {
    std::string_view address;
    NavigationDecision expected;
  } cases[] = {
      {"about:blank", {true, NavigationEffect::none}},
      {"about:srcdoc", {false, NavigationEffect::none}},
      {"about:blank?x", {false, NavigationEffect::none}},
      {"about:blank#x", {false, NavigationEffect::none}},
      {"about:foo", {false, NavigationEffect::none}},
      {"about:BLANK", {false, NavigationEffect::none}},
      {"ABOUT:blank", {true, NavigationEffect::none}},  // the parser lower-cases the scheme
      {"data:text/html,<p>x</p>", {false, NavigationEffect::none}},
      // Reserved routes and module paths count only on the platform origin.
      {"https://orva.example/__orva_desktop_server_settings__", {false, NavigationEffect::open_external}},
      {"http://orva.example:8443/meralt/", {false, NavigationEffect::open_external}},
      {"https://other.example/meralt/", {false, NavigationEffect::open_external}},
      {"mailto:a@b.example", {false, NavigationEffect::open_external}},
      {"tel:+33123", {false, NavigationEffect::open_external}},
      {"blob:https://other.example/123", {false, NavigationEffect::open_external}},
      {"ftp://files.example/x", {false, NavigationEffect::open_external}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::navigation_decision(parse(c.address), platform()), c.expected) << c.address;
}

// 443 is the https default, so the parser drops it, and the origin equals one written without a
// port.
TEST(Navigation, DefaultPortIsTheSameOrigin) {
  const url::Origin origin = parse("https://orva.example/").origin();
  EXPECT_EQ(shell::navigation_decision(parse("https://orva.example:443/meralt/"), origin),
            (NavigationDecision{true, NavigationEffect::none}));
}

// A new window is never allowed in place: a same-origin app path becomes a pop-up, and everything
// else, including reserved routes and about:blank, is opened externally.
TEST(NewWindow, PopupOnlyForAllowedSameOriginPaths) {
  const struct {
    std::string_view address;
    NavigationEffect expected;
  } cases[] = {
      {"https://orva.example:8443/meralt/controle/", NavigationEffect::spawn_popup},
      {"https://orva.example:8443/", NavigationEffect::spawn_popup},
      {"https://orva.example:8443/admin/", NavigationEffect::open_external},
      {"https://orva.example:8443/__orva_update__/install", NavigationEffect::open_external},
      {"https://orva.example:8443/__orva_desktop_server_settings__", NavigationEffect::open_external},
      {"https://other.example/meralt/", NavigationEffect::open_external},
      {"about:blank", NavigationEffect::open_external},
      {"data:text/plain,x", NavigationEffect::open_external},
  };
  for (const auto& c : cases) {
    const auto d = shell::new_window_decision(parse(c.address), platform());
    EXPECT_FALSE(d.allow) << c.address;
    EXPECT_EQ(d.effect, c.expected) << c.address;
  }
}

// http, https, mailto and tel addresses go to the file protocol handler with the serialised
// address as the second argument. Only the microphone settings page goes through explorer, so the
// webcam page gives nothing. Every other scheme gives no command.
TEST(OpenExternal, Commands) {
  using shell::ExternalCommand;
  // The handler argument is shared by every rundll32 row.
  const std::string_view handler = "url.dll,FileProtocolHandler";
  const struct {
    std::string_view address;
    std::optional<ExternalCommand> expected;
  } cases[] = {
      {"https://other.example/a?b#c",
       ExternalCommand{"rundll32", {std::string(handler), "https://other.example/a?b#c"}}},
      {"http://other.example/", ExternalCommand{"rundll32", {std::string(handler), "http://other.example/"}}},
      {"mailto:a@b.example", ExternalCommand{"rundll32", {std::string(handler), "mailto:a@b.example"}}},
      {"tel:+33123", ExternalCommand{"rundll32", {std::string(handler), "tel:+33123"}}},
      // The serialisation is what is handed over.
      {"HTTPS://Other.Example/a b",
       ExternalCommand{"rundll32", {std::string(handler), "https://other.example/a%20b"}}},
      {"ms-settings:privacy-microphone", ExternalCommand{"explorer", {"ms-settings:privacy-microphone"}}},
      {"ms-settings:privacy-webcam", std::nullopt},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/plain,x", std::nullopt},
      {"blob:https://other.example/1", std::nullopt},
      {"ftp://files.example/x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      // Schemes of other programs: nothing is started.
      {"ssh://user@host.example/", std::nullopt},
      {"smb://host.example/share", std::nullopt},
      {"made-up-scheme:anything", std::nullopt},
      {"orva-meralt://open?path=/meralt/", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::open_external_command(parse(c.address)), c.expected) << c.address;
}

TEST(OpenExternal, ControlCharacterInSerialisation) {
  // A non-special URL keeps U+0080..U+009F percent-encoded, so build a
  // serialisation holding a raw control character directly.
  url::Url::Record rec;
  rec.scheme = "mailto";
  rec.opaque_path = true;
  // DEL (0x7F) in the serialisation means no command is given.
  rec.path = {"a\x7F@b.example"};
  EXPECT_EQ(shell::open_external_command(url::Url(rec)), std::nullopt);
  // These two bytes are U+0085, a C1 control in UTF-8, which is also refused.
  rec.path = {"a\xC2\x85@b.example"};
  EXPECT_EQ(shell::open_external_command(url::Url(rec)), std::nullopt);
  // U+00A0 is a no-break space, not a control, so a command is still built.
  rec.path = {"a\xC2\xA0@b.example"};
  EXPECT_NE(shell::open_external_command(url::Url(rec)), std::nullopt);
}

// The handler form maps to xdg-open with only the address kept. The explorer form and an unknown
// handler entry have no counterpart and give nothing.
TEST(OpenExternal, PlatformLaunch) {
  using shell::ExternalCommand;
  EXPECT_EQ(shell::platform_launch_for({"rundll32", {"url.dll,FileProtocolHandler", "https://x.example/"}}),
            (ExternalCommand{"xdg-open", {"https://x.example/"}}));
  EXPECT_EQ(shell::platform_launch_for({"explorer", {"ms-settings:privacy-microphone"}}), std::nullopt);
  EXPECT_EQ(shell::platform_launch_for({"rundll32", {"other.dll,Entry", "https://x.example/"}}),
            std::nullopt);
}

}  // namespace
