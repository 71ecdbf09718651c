// Reads one JSON array per line, [input] or [input, base], and prints one JSON
// object per line: {"href": ..., "origin": ...} or {"failure": true}.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/url.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    nlohmann::json out;
    try {
      const auto args = nlohmann::json::parse(line);
      std::optional<url::Url> base;
      bool ok = true;
      if (args.size() > 1 && !args[1].is_null()) {
        base = url::Url::parse(args[1].get<std::string>());
        ok = base.has_value();
      }
      std::optional<url::Url> parsed;
      if (ok) parsed = url::Url::parse(args[0].get<std::string>(), base ? &*base : nullptr);
      if (parsed) {
        out = {{"href", parsed->href()}, {"origin", parsed->origin().serialize()}};
      } else {
        out = {{"failure", true}};
      }
    } catch (const nlohmann::json::exception& e) {
      out = {{"error", e.what()}};
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
  }
  return 0;
}
