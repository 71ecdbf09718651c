/*
 * Checks the permission data from build_permission_data and the check_permission and glob_match
 * functions that read it. The data holds manifests keyed by family, each with its permissions and
 * a default set, plus an allowed map from keys of the form plugin:family|command to entries of
 * origin, windows and webviews, and a denied map. The counts are pinned exactly, so any change to
 * the families or their defaults must be mirrored in these tables.
 */
#include <gtest/gtest.h>

#include <set>

#include "context/permissions.h"

namespace {

using context::build_permission_data;
using context::check_permission;

TEST(PermissionGrant, SizesOfManifestsAndGrant) {
  auto data = build_permission_data();
  EXPECT_EQ(data.manifests.size(), 13u);
  std::size_t permissions = 0;
  for (const auto& [family, manifest] : data.manifests) {
    permissions += manifest.permissions.size();
    EXPECT_EQ(manifest.default_set.identifier, "default") << family;
    // Every member of a family's default set other than core's is an
    // allow- permission of that family.
    if (family == "core") continue;
    for (const auto& member : manifest.default_set.permissions)
      EXPECT_TRUE(manifest.permissions.contains(member)) << family << " " << member;
  }
  // 380 is the sum of the permissions column of the next test: 0+32+8+10+44+16+2+24+36+158+8+34+8.
  EXPECT_EQ(permissions, 380u);
  // 92 is the sum of the default-set sizes of the nine core: families (8+4+5+22+8+1+12+4+28), so
  // deep-link, notification and updater contribute no granted key.
  EXPECT_EQ(data.allowed.size(), 92u);
  for (const auto& [key, entries] : data.allowed) {
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].origin, context::OriginKind::local);
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"settings"});
    EXPECT_TRUE(entries[0].webviews.empty());
  }
  EXPECT_TRUE(data.denied.empty());
}

TEST(PermissionGrant, FamiliesAndDefaultSets) {
  auto data = build_permission_data();
  struct Row {
    const char* family;
    std::size_t permissions;
    std::size_t defaults;
  };
  const Row rows[] = {{"core", 0, 9},           {"core:app", 32, 8},   {"core:event", 8, 4},
                      {"core:image", 10, 5},    {"core:menu", 44, 22}, {"core:path", 16, 8},
                      {"core:resources", 2, 1}, {"core:tray", 24, 12}, {"core:webview", 36, 4},
                      {"core:window", 158, 28}, {"deep-link", 8, 1},   {"notification", 34, 17},
                      {"updater", 8, 4}};
  for (const auto& r : rows) {
    ASSERT_TRUE(data.manifests.contains(r.family)) << r.family;
    const auto& m = data.manifests.at(r.family);
    EXPECT_EQ(m.permissions.size(), r.permissions) << r.family;
    EXPECT_EQ(m.default_set.permissions.size(), r.defaults) << r.family;
  }
  // The default set is an ordered vector, so this comparison fixes both the nine members and their
  // order.
  EXPECT_EQ(data.manifests.at("core").default_set.permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  // An allow- permission lists the underscored command name under allow, and its deny- twin lists
  // the same name under deny.
  const auto& cursor = data.manifests.at("core:window").permissions.at("allow-set-cursor-icon");
  EXPECT_EQ(cursor.allow, std::vector<std::string>{"set_cursor_icon"});
  EXPECT_TRUE(cursor.deny.empty());
  const auto& deny = data.manifests.at("core:window").permissions.at("deny-set-cursor-icon");
  EXPECT_EQ(deny.deny, std::vector<std::string>{"set_cursor_icon"});
  EXPECT_EQ(data.manifests.at("deep-link").default_set.permissions,
            std::vector<std::string>{"allow-get-current"});
  EXPECT_EQ(data.manifests.at("core:resources").default_set.permissions,
            std::vector<std::string>{"allow-close"});
}

// The per-family counts equal the core: default-set sizes of the previous test, with the core:
// prefix dropped from the family name.
TEST(PermissionGrant, KeysPerFamily) {
  auto data = build_permission_data();
  std::map<std::string, int> per_family;
  for (const auto& [key, entries] : data.allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // For plugin:window|title, find('|') is 13, so substr(7, 6) yields window.
    per_family[key.substr(7, key.find('|') - 7)]++;
  }
  EXPECT_EQ(per_family, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 28}}));
  for (const char* key :
       {"plugin:app|bundle_type", "plugin:webview|internal_toggle_devtools",
        "plugin:window|internal_toggle_maximize", "plugin:menu|set_as_windows_menu_for_nsapp",
        "plugin:tray|set_temp_dir_path", "plugin:path|resolve_directory"})
    EXPECT_TRUE(data.allowed.contains(key)) << key;
}

TEST(PermissionCheck, WhoHoldsWhat) {
  auto data = build_permission_data();
  struct Case {
    const char* key;
    const char* label;
    bool local;
    bool admitted;
  };
  // Each case changes one thing from the admitted settings/local call: a command outside the
  // grant, another label, a label that only extends or recases settings, a remote origin, or an
  // empty command or family.
  const Case cases[] = {
      {"plugin:window|title", "settings", true, true},
      {"plugin:app|version", "settings", true, true},
      {"plugin:event|listen", "settings", true, true},
      {"plugin:window|close", "settings", true, false},
      {"plugin:window|set_title", "settings", true, false},
      {"plugin:webview|create_webview_window", "settings", true, false},
      {"plugin:updater|check", "settings", true, false},
      {"plugin:notification|notify", "settings", true, false},
      {"plugin:deep-link|get_current", "settings", true, false},
      {"plugin:window|title", "main", true, false},
      {"plugin:window|title", "popup-1", true, false},
      {"plugin:window|title", "settings2", true, false},
      {"plugin:window|title", "Settings", true, false},
      {"plugin:window|title", "settings", false, false},
      {"plugin:app|version", "main", false, false},
      {"plugin:window|", "settings", true, false},
      {"plugin:", "settings", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_permission(data, c.key, c.label, c.local), c.admitted)
        << c.key << " from " << c.label << (c.local ? " (local)" : " (remote)");
  // Plain names are not the grant's business.
  EXPECT_TRUE(check_permission(data, "desktop_state", "main", false));
}

// glob_match takes the pattern first and the name second; * matches any run, including an empty
// one, ? matches exactly one character, and the rest must match whole, never as a prefix.
TEST(PermissionCheck, GlobPatterns) {
  using context::glob_match;
  EXPECT_TRUE(glob_match("settings", "settings"));
  EXPECT_FALSE(glob_match("settings", "settings2"));
  EXPECT_FALSE(glob_match("settings", "setting"));
  EXPECT_TRUE(glob_match("popup-*", "popup-12"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("p?p*-1", "popup-1"));
  EXPECT_FALSE(glob_match("popup-?", "popup-12"));
}

}  // namespace
