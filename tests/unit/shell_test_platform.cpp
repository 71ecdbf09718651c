/*
 * Tests the platform window helpers: checking a caller-given path and resolving it on the server,
 * adding the orva_app query parameter, the window size saved on close, pop-up labels and launcher
 * scripts. Two script tests read the toolbar file from the source tree: one checks that the init
 * script is a frozen shell descriptor line followed by the toolbar text unchanged, and the other
 * checks the toolbar file's layout. A bad path gives the one error text "Page invalide." in every
 * case.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/platform_script.h"
#include "shell/platform_window.h"

namespace {

// On a parse failure the test is marked failed and about:blank is returned, so the row can go on.
url::Url parse(std::string_view text) {
  auto u = url::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : *url::Url::parse("about:blank");
}

// A valid path starts with one "/" not followed by another, so "/a//b" passes but "//" does not; a
// leading backslash or space also fails.
TEST(PlatformWindow, PathChecks) {
  const struct {
    std::string_view path;
    bool ok;
  } cases[] = {
      {"/", true},          {"/meralt/", true}, {"/meralt/controle/?id=4#x", true},
      {"/a//b", true},      {"", false},        {"meralt/", false},
      {"//meralt/", false}, {"//", false},      {"\\meralt", false},
      {" /meralt/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_valid_platform_path(c.path), c.ok) << "'" << c.path << "'";
}

TEST(PlatformWindow, Target) {
  const url::Url server = parse("https://orva.example:8443");
  // Without a path, the target is /meralt/ on the server; the server's port is kept.
  EXPECT_EQ(shell::platform_target(server, std::nullopt)->href(), "https://orva.example:8443/meralt/");
  EXPECT_EQ(shell::platform_target(server, "/")->href(), "https://orva.example:8443/");
  EXPECT_EQ(shell::platform_target(server, "/meralt/controle/?id=4#x")->href(),
            "https://orva.example:8443/meralt/controle/?id=4#x");
  // The space is percent-encoded by the parser, not refused.
  EXPECT_EQ(shell::platform_target(server, "/meralt/a b")->href(), "https://orva.example:8443/meralt/a%20b");

  for (const std::string_view bad : {"", "meralt/", "//evil.example/", "//"}) {
    const auto r = shell::platform_target(server, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), "Page invalide.");
  }
}

TEST(PlatformWindow, TargetNeverLeavesTheServer) {
  // A backslash or a tab after the first "/" would make the parser read a host.
  const url::Url server = parse("https://orva.example");
  for (const std::string_view bad : {"/\\evil.example/meralt/", "/\t/evil.example/", "/\n/evil.example/"}) {
    // These fail with the same message as the plain bad paths above.
    const auto r = shell::platform_target(server, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), "Page invalide.");
  }
}

// "orva_app=meralt" is appended after any existing query, which keeps its percent-encoding and
// even an earlier orva_app. A bare "?" counts as no query, and the fragment stays last.
TEST(PlatformWindow, AppendOrvaApp) {
  const struct {
    std::string_view target;
    std::string_view expected;
  } cases[] = {
      {"https://s.example/meralt/", "https://s.example/meralt/?orva_app=meralt"},
      {"https://s.example/meralt/controle/?id=4#x",
       "https://s.example/meralt/controle/?id=4&orva_app=meralt#x"},
      {"https://s.example/meralt/?#x", "https://s.example/meralt/?orva_app=meralt#x"},
      {"https://s.example/meralt/#x", "https://s.example/meralt/?orva_app=meralt#x"},
      {"https://s.example/meralt/?a=%20b&c", "https://s.example/meralt/?a=%20b&c&orva_app=meralt"},
      {"https://s.example/meralt/?orva_app=x", "https://s.example/meralt/?orva_app=x&orva_app=meralt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::append_orva_app(parse(c.target)).href(), c.expected) << c.target;
}

TEST(PlatformWindow, CloseGeometry) {
  using shell::ClosedWindowState;
  // 1500 x 1000 physical pixels at 1.25 give 1200 x 800.
  EXPECT_EQ(shell::window_state_on_close(false, 1.25, host::PhysicalSize{1500, 1000}, 1440, 920),
            (ClosedWindowState{1200, 800, false}));
  // Fractions are kept; nothing is clamped here.
  EXPECT_EQ(shell::window_state_on_close(false, 1.5, host::PhysicalSize{1001, 500}, 1440, 920),
            (ClosedWindowState{1001 / 1.5, 500 / 1.5, false}));
  // Maximized: the previous size stays.
  EXPECT_EQ(shell::window_state_on_close(true, 1.25, host::PhysicalSize{3000, 2000}, 1440, 920),
            (ClosedWindowState{1440, 920, true}));
  // Size unreadable: the previous size stays.
  EXPECT_EQ(shell::window_state_on_close(false, 2.0, std::nullopt, 1300, 900),
            (ClosedWindowState{1300, 900, false}));
  // A scale that is no usable divisor counts as 1.0.
  EXPECT_EQ(shell::window_state_on_close(false, 0.0, host::PhysicalSize{1000, 700}, 1440, 920),
            (ClosedWindowState{1000, 700, false}));

  // On the stored preferences the zoom stays.
  const settings::WindowState old{1440, 920, false, 1.3};
  // Given stored preferences, the zoom field (1.3) is carried over; the other fields follow the
  // four-argument rules.
  EXPECT_EQ(shell::window_state_on_close(false, 1.25, host::PhysicalSize{1500, 1000}, old),
            (settings::WindowState{1200, 800, false, 1.3}));
  EXPECT_EQ(shell::window_state_on_close(true, 1.0, std::nullopt, old),
            (settings::WindowState{1440, 920, true, 1.3}));
}

TEST(PlatformWindow, Labels) {
  EXPECT_EQ(shell::popup_label(1), "popup-1");
  // The largest 64-bit value is printed in full decimal, with no overflow or truncation.
  EXPECT_EQ(shell::popup_label(18446744073709551615ull), "popup-18446744073709551615");
  // Each script checks that its function exists before calling it.
  EXPECT_EQ(shell::launcher_script(true), "window.showServerSettings&&window.showServerSettings()");
  EXPECT_EQ(shell::launcher_script(false), "window.refreshDesktopState&&window.refreshDesktopState()");
}

std::string read_toolbar() {
  // Binary mode keeps carriage returns, so the check for them below can see any that are there.
  std::ifstream in(ORVA_SOURCE_DIR "/src/platform-toolbar.js", std::ios::binary);
  // A missing file fails the test, and an empty string is returned.
  EXPECT_TRUE(in.good());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(PlatformScript, InitScript) {
  const std::string toolbar = read_toolbar();
  EXPECT_EQ(shell::shell_init_script(toolbar),
            "window.ORVADesktopShell=Object.freeze({version:\"1.0.0\",os:\"windows\","
            "settingsRoute:\"/__orva_desktop_server_settings__\"});\n" +
                toolbar);
  // With an empty toolbar, only the descriptor line and its newline remain.
  EXPECT_EQ(shell::shell_init_script(""),
            "window.ORVADesktopShell=Object.freeze({version:\"1.0.0\",os:\"windows\","
            "settingsRoute:\"/__orva_desktop_server_settings__\"});\n");
}

TEST(PlatformScript, ToolbarFile) {
  const std::string js = read_toolbar();
  // A leading comment block, then one strict-mode function expression called at once.
  EXPECT_TRUE(js.starts_with("/*"));
  // The leading comment must end directly before the opening of the strict-mode function.
  const auto code = js.find("*/\n(function () {\n  \"use strict\";\n");
  EXPECT_NE(code, std::string::npos);
  EXPECT_EQ(js.find("/*", 2), std::string::npos);
  EXPECT_TRUE(js.ends_with("\n})();\n"));
  EXPECT_EQ(js.find('\r'), std::string::npos);
  EXPECT_NE(js.find("\"Connexion serveur\xE2\x80\xA6\""), std::string::npos);
  EXPECT_NE(
      js.find("\"position:fixed;right:12px;bottom:12px;z-index:2000;border:1px solid #cbd0dd;"
              "border-radius:20px;padding:6px 12px;color:#0b2545;background:#fff;font:600 12px system-ui;"
              "text-decoration:none\""),
      std::string::npos);
}

}  // namespace
