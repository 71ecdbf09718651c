/*
 * Checks links of the application's own scheme and extracts the platform path they name, and
 * collects the link texts that arrive from a second start or from the new-link event.
 * parse_deep_link takes the first "path" query field and rejects anything unsafe as written. It
 * then requires the path to be a module page both as written and after resolving it against a
 * placeholder origin. split_query_fragment and has_control_char serve that check.
 */
#include "shell/deep_link.h"

#include <nlohmann/json.hpp>

#include "shell/navigation.h"
#include "url/url.h"

namespace shell {

std::optional<std::string> parse_deep_link(std::string_view text) {
  const auto link = url::Url::parse(text);
  if (!link || link->scheme() != DEEP_LINK_SCHEME) return std::nullopt;
  if (!link->has_host() || link->host() != "open") return std::nullopt;

  std::optional<std::string> value;
  // Only the first "path" field counts, already form-decoded ("+" and percent escapes turned into
  // bytes); a query without one rejects the link.
  for (auto& [key, v] : url::parse_form_urlencoded(link->query().value_or(""))) {
    if (key == "path") {
      value = std::move(v);
      break;
    }
  }
  if (!value) return std::nullopt;

  const std::string& v = *value;
  // A missing slash would make the path relative, and a leading "//" would be read as a new host
  // when joined.
  if (v.empty() || v.front() != '/' || v.starts_with("//")) return std::nullopt;
  // The URL parser treats "\" like "/" in https addresses, so backslashes are refused on the raw
  // text.
  if (v.find('\\') != std::string::npos || has_control_char(v)) return std::nullopt;

  const std::string_view p = split_query_fragment(v);
  // The text as written must name a module page, with query and fragment excluded: "/x?y" is
  // tested as "/x".
  if (p == "/" || !is_app_path(p)) return std::nullopt;
  // The page opened is the path as the URL parser resolves it against the
  // server: dot segments ("..", "%2e%2e", ...) must not lead out of the module.
  static const url::Url any_server = *url::Url::parse("https://server.invalid/");
  const auto resolved = any_server.join(v);
  // Dot segments are removed by the join, so "/mod/../other" resolves to "/other", which must then
  // pass is_app_path on its own.
  if (!resolved || !(resolved->origin() == any_server.origin())) return std::nullopt;
  const std::string resolved_path = resolved->path();
  if (resolved_path == "/" || !is_app_path(resolved_path)) return std::nullopt;
  // Returns the text as written, query and fragment included, not the resolved path.
  return value;
}

std::string_view split_query_fragment(std::string_view text) {
  return text.substr(0, text.find_first_of("?#"));
}

bool has_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::vector<std::string> second_start_links(const std::vector<std::string>& args) {
  std::vector<std::string> links;
  for (const auto& arg : args) {
    // The match is exact and case-sensitive, and the whole argument is kept for parse_deep_link.
    if (arg.starts_with(DEEP_LINK_PREFIX)) links.push_back(arg);
  }
  return links;
}

std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view json) {
  const auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array()) return std::nullopt;  // also a parse failure (discarded)
  std::vector<std::string> links;
  links.reserve(doc.size());
  for (const auto& element : doc) {
    if (!element.is_string()) return std::nullopt;
    const auto link = url::Url::parse(element.get_ref<const std::string&>());
    if (!link) return std::nullopt;
    // Each link is replaced by its serialisation, and one bad element rejects the whole payload
    // rather than being skipped.
    links.push_back(link->href());
  }
  return links;
}

}  // namespace shell
