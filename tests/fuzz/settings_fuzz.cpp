// Fuzz target for the settings file reader: any bytes must be either refused
// or read into settings that the writer puts back into the same settings.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <string_view>

#include "settings/settings_json.h"
#include "text/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The text with each number beyond the range of a double written 0. The JSON
// library refuses such numbers although the grammar allows them, and the
// reader takes them (as infinity, or ignored).
std::string without_wide_numbers(std::string_view text) {
  static const std::regex number(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {  // a string, whole
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i;
      while (j < text.size() && std::string_view("0123456789+-.eE").find(text[j]) != std::string_view::npos)
        ++j;
      const std::string token(text.substr(i, j - i));
      const bool wide = std::regex_match(token, number) && std::isinf(std::strtod(token.c_str(), nullptr));
      out += wide ? std::string("0") : token;
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = settings::parse_settings_json(text);
  if (!parsed) return 0;

  // Whatever the reader takes is JSON, and UTF-8.
  check(nlohmann::json::accept(without_wide_numbers(text)));
  check(text::is_valid_utf8(text));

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
