/*
 * Window-free helpers behind the platform windows: labels, path checks and target resolution, the
 * query pair added to "main", the origin "main" stands for, the launcher scripts and the geometry
 * kept on close. platform.cpp reads the windows and passes these functions plain values, so each
 * can be exercised without a window.
 */
#include "shell/platform_window.h"

#include <cmath>

#include "module/module.h"

namespace shell {

std::string popup_label(std::uint64_t n) { return std::string(POPUP_LABEL_PREFIX) + std::to_string(n); }

bool is_valid_platform_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // "//host" would resolve as a scheme-relative address on another host; "/" alone has size 1 and
  // passes.
  return !(path.size() > 1 && path[1] == '/');
}

std::expected<url::Url, std::string> platform_target(const url::Url& server,
                                                     std::optional<std::string_view> path) {
  const std::string_view p = path.value_or(module::START_PATH);
  if (!is_valid_platform_path(p)) return std::unexpected(std::string(INVALID_PAGE));
  auto target = server.join(p);
  // A path such as "/\host" or "/<tab>/host" would otherwise leave the server.
  if (!target || !(target->origin() == server.origin())) return std::unexpected(std::string(INVALID_PAGE));
  return std::move(*target);
}

url::Url append_orva_app(const url::Url& target) {
  const std::string pair =
      url::serialize_form_urlencoded({{std::string(ORVA_APP_KEY), std::string(module::TOOL_ID)}});
  const auto query = target.query();
  url::Url out = target;
  // A missing query and an empty one both get the pair alone; "?a=1" becomes "?a=1&" followed by
  // the pair.
  if (!query) {
    out.set_query(pair);
  } else if (query->empty()) {
    out.set_query(pair);
  } else {
    out.set_query(*query + "&" + pair);
  }
  return out;
}

url::Origin main_server_origin(const url::Url& current, const url::Url& created_for) {
  url::Origin shown = current.origin();
  return shown.opaque ? created_for.origin() : shown;
}

std::string_view launcher_script(bool drawer) {
  return drawer ? "window.showServerSettings&&window.showServerSettings()"
                : "window.refreshDesktopState&&window.refreshDesktopState()";
}

ClosedWindowState window_state_on_close(bool maximized, double scale, std::optional<host::PhysicalSize> size,
                                        double old_width, double old_height) {
  // NaN, zero and negative scales become 1.0, so the division below never uses them.
  if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
  ClosedWindowState state{old_width, old_height, maximized};
  // For example, 2560x1440 at scale 2.0 stores 1280x720; a maximized window keeps the old width
  // and height and records only maximized.
  if (size && !maximized) {
    state.width = static_cast<double>(size->width) / scale;
    state.height = static_cast<double>(size->height) / scale;
  }
  return state;
}

settings::WindowState window_state_on_close(bool maximized, double scale,
                                            std::optional<host::PhysicalSize> size,
                                            const settings::WindowState& old) {
  const ClosedWindowState closed = window_state_on_close(maximized, scale, size, old.width, old.height);
  settings::WindowState state = old;
  state.width = closed.width;
  state.height = closed.height;
  state.maximized = closed.maximized;
  return state;
}

}  // namespace shell
