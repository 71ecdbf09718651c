#include "context/permissions.h"

#include <algorithm>
#include <functional>

namespace context {
namespace {

struct Family {
  const char* key;
  std::vector<std::string> commands;
  // Commands of the default set, by command name; "*" means all.
  std::vector<std::string> defaults;
};

std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"core", {}, {}},
      {"core:app",
       {"bundle_type", "default_window_icon", "fetch_data_store_identifiers", "host_version", "identifier",
        "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
        "set_dock_visibility", "show", "hide", "supports_multiple_windows", "version", "exit"},
       {"bundle_type", "host_version", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"*"}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {"*"}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {"*"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"*"}},
      {"core:resources", {"close"}, {"*"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"},
       {"*"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
        "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
        "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window",
       {"activity_name",
        "available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize",
        "set_traffic_light_position"},
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
      {"deep-link", {"get_current", "is_registered", "register", "unregister"}, {"get_current"}},
      {"notification",
       {"batch", "cancel", "cancel_all", "check_permissions", "create_channel", "delete_channel",
        "get_active", "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission", "show"},
       {"*"}},
      {"updater",
       {"check", "download", "install", "download_and_install"},
       {"check", "download", "install", "download_and_install"}},
  };
  return all;
}

}  // namespace

std::map<std::string, PermissionManifest> build_manifests() {
  std::map<std::string, PermissionManifest> manifests;
  for (const auto& f : families()) {
    PermissionManifest m;
    for (const auto& c : f.commands) {
      m.permissions["allow-" + dashed(c)] = PermissionDef{"allow-" + dashed(c), {c}, {}};
      m.permissions["deny-" + dashed(c)] = PermissionDef{"deny-" + dashed(c), {}, {c}};
    }
    if (std::string_view(f.key) == "core") {
      for (const char* member :
           {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"})
        m.default_set.permissions.push_back(std::string("core:") + member + ":default");
    } else if (f.defaults.size() == 1 && f.defaults[0] == "*") {
      for (const auto& c : f.commands) m.default_set.permissions.push_back("allow-" + dashed(c));
    } else {
      for (const auto& c : f.defaults) m.default_set.permissions.push_back("allow-" + dashed(c));
    }
    manifests.emplace(f.key, std::move(m));
  }
  return manifests;
}

std::map<std::string, std::vector<GrantEntry>> resolve_grant(
    const LauncherCapability& capability, const std::map<std::string, PermissionManifest>& manifests) {
  std::map<std::string, std::vector<GrantEntry>> allowed;
  GrantEntry entry;
  entry.origin = capability.local ? OriginKind::local : OriginKind::remote;
  entry.remote_urls = capability.remote_urls;
  entry.windows = capability.windows;
  entry.webviews = capability.webviews;

  // A reference "family:identifier" names a permission or set of the family;
  // "default" is the family's default set, whose members may name the
  // default sets of other families.
  auto grant_permission = [&](const std::string& family, const PermissionDef& def) {
    std::string prefix = family.starts_with("core:") ? family.substr(5) : family;
    for (const auto& command : def.allow) allowed["plugin:" + prefix + "|" + command].push_back(entry);
  };
  std::function<void(const std::string&)> resolve = [&](const std::string& reference) {
    auto colon = reference.rfind(':');
    if (colon == std::string::npos) return;
    std::string family = reference.substr(0, colon);
    std::string name = reference.substr(colon + 1);
    auto m = manifests.find(family);
    if (m == manifests.end()) return;
    if (name == m->second.default_set.identifier) {
      for (const auto& member : m->second.default_set.permissions) {
        if (member.find(':') != std::string::npos)
          resolve(member);
        else
          resolve(family + ":" + member);
      }
      return;
    }
    auto p = m->second.permissions.find(name);
    if (p != m->second.permissions.end()) grant_permission(family, p->second);
  };
  for (const auto& reference : capability.permissions) resolve(reference);
  return allowed;
}

PermissionData build_permission_data() {
  PermissionData data;
  data.manifests = build_manifests();
  data.allowed = resolve_grant(LauncherCapability{}, data.manifests);
  return data;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool check_permission(const PermissionData& data, std::string_view key, std::string_view window_label,
                      bool origin_is_local) {
  if (!key.starts_with("plugin:")) return true;
  auto matches = [&](const GrantEntry& e) {
    // Only local grants exist; a remote one would also need the page's address.
    if (e.origin != OriginKind::local || !origin_is_local) return false;
    return std::any_of(e.windows.begin(), e.windows.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, window_label); });
  };
  if (auto d = data.denied.find(std::string(key)); d != data.denied.end())
    if (std::any_of(d->second.begin(), d->second.end(), matches)) return false;
  auto a = data.allowed.find(std::string(key));
  if (a == data.allowed.end()) return false;
  return std::any_of(a->second.begin(), a->second.end(), matches);
}

}  // namespace context
