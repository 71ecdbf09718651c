/*
 * Sends each incoming link of the scheme to open_link, which opens "main" at the link's path or
 * else shows the launcher. A second start without links only brings "main" forward, or shows the
 * launcher when "main" is gone.
 */
#include "shell/links.h"

#include "shell/deep_link.h"
#include "shell/platform.h"
#include "shell/platform_window.h"

namespace shell {

void open_link(host::AppHandle& app, const std::string& link) {
  auto path = parse_deep_link(link);
  if (!path) {
    show_launcher(app, false);
    return;
  }
  if (!open_platform_path(app, std::move(*path))) show_launcher(app, false);
}

void on_second_instance(host::AppHandle& app, const std::vector<std::string>& args, const std::string&) {
  const std::vector<std::string> links = second_start_links(args);
  if (links.empty()) {
    if (auto main = app.get_window(MAIN_LABEL)) {
      bring_forward(*main);
    } else {
      show_launcher(app, false);
    }
    return;
  }
  for (const auto& link : links) open_link(app, link);
}

void on_deep_link_event(host::AppHandle& app, const host::Event& event) {
  auto links = parse_deep_link_payload(event.payload);
  // An unreadable payload is dropped without showing the launcher, unlike a single link that names
  // no page.
  if (!links) return;
  for (const auto& link : *links) open_link(app, link);
}

}  // namespace shell
