// The permission data carried by the application context: the definitions of
// the framework's command families and of the plug-ins with page-side
// commands, and the one grant the application declares (the launcher window on
// the local origin holds the core families' default commands).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace context {

// One permission: "allow-<command>" allows the one command, "deny-<command>"
// denies it (the command written with "-" in place of "_" in the identifier).
struct PermissionDef {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct DefaultPermissionSet {
  std::string identifier = "default";
  std::string description;
  std::vector<std::string> permissions;  // member identifiers, in order
};

struct PermissionManifest {
  DefaultPermissionSet default_set;
  std::map<std::string, PermissionDef> permissions;
};

enum class OriginKind { local, remote };

struct GrantEntry {
  OriginKind origin = OriginKind::local;
  std::vector<std::string> remote_urls;  // address patterns of a remote grant
  std::vector<std::string> windows;      // glob patterns over window labels
  std::vector<std::string> webviews;     // glob patterns over web-view labels
};

// The grant as the application declares it.
struct LauncherCapability {
  std::string identifier = "launcher";
  std::vector<std::string> windows{"settings"};
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions{"core:default"};
};

struct PermissionData {
  std::map<std::string, PermissionManifest> manifests;  // by family key
  // "plugin:<family>|<command>" -> grants.
  std::map<std::string, std::vector<GrantEntry>> allowed;
  std::map<std::string, std::vector<GrantEntry>> denied;
  // No scopes: no command of the grant takes one. The application declares no
  // permissions of its own: check_permission leaves its commands alone.
};

// The 13 family manifests.
std::map<std::string, PermissionManifest> build_manifests();

// Resolves a capability against the manifests into command-key grants.
std::map<std::string, std::vector<GrantEntry>> resolve_grant(
    const LauncherCapability& capability, const std::map<std::string, PermissionManifest>& manifests);

// The whole permission data of the application.
PermissionData build_permission_data();

// Glob match of a window label against a pattern ("*" any run, "?" one byte).
bool glob_match(std::string_view pattern, std::string_view text);

// True when a framework command key may run for a page in the window with
// this label whose page is (or is not) on the local origin. Keys without the
// "plugin:" prefix are not the grant's business and answer true.
bool check_permission(const PermissionData& data, std::string_view key, std::string_view window_label,
                      bool origin_is_local);

}  // namespace context
