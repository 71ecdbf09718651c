// Fuzz target for the settings file reader: any bytes must be either refused
// or read into settings that the writer puts back into the same settings.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "settings/settings_json.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = settings::parse_settings_json(text);
  if (!parsed) return 0;

  // Whatever the reader takes is JSON, and UTF-8.
  check(nlohmann::json::accept(text));
  check(settings::is_valid_utf8(text));

  // The writer refuses only values that are not finite (a huge number read
  // as infinity); everything else reads back to the same settings and bytes.
  const auto& w = parsed->window;
  auto written = settings::write_settings_json(*parsed);
  bool finite = std::isfinite(w.width) && std::isfinite(w.height) && std::isfinite(w.zoom);
  check(written.has_value() == finite);
  if (!written) return 0;
  auto back = settings::parse_settings_json(*written);
  check(back.has_value());
  check(*back == *parsed);
  check(settings::write_settings_json(*back) == written);
  return 0;
}
