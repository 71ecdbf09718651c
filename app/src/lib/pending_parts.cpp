#include "lib/pending_parts.h"

#include "shell/platform.h"

namespace lib::pending {

void placeholder_on_second_instance(host::AppHandle& app, const std::vector<std::string>&,
                                    const std::string&) {
  shell::show_launcher(app, false);
}

void placeholder_on_deep_link_event(host::AppHandle& app, const host::Event&) {
  shell::show_launcher(app, false);
}

std::optional<std::string> placeholder_parse_deep_link(const std::string&) { return std::nullopt; }

}  // namespace lib::pending
