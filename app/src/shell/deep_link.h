// Links of the application's own scheme: "orva-meralt://open?path=<path>".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::string_view DEEP_LINK_SCHEME = "orva-meralt";
// The exact bytes that mark a link among a second start's arguments.
inline constexpr std::string_view DEEP_LINK_PREFIX = "orva-meralt://";

// The platform path named by a link, with its query and fragment, or nothing
// when the text is not a link of this scheme to a module page. The path must
// be a module page both as written and as resolved (dot segments removed).
std::optional<std::string> parse_deep_link(std::string_view text);

// The part of a text before its first "?" or "#".
std::string_view split_query_fragment(std::string_view text);

// True when the text holds a character from U+0000 to U+001F or from U+007F to
// U+009F.
bool has_control_char(std::string_view text);

// The arguments of a second start that begin with DEEP_LINK_PREFIX
// (case-sensitive), in their order.
std::vector<std::string> second_start_links(const std::vector<std::string>& args);

// Reads the payload of the new-link event: a JSON array of texts, each an
// absolute URL. Gives the URLs' serialisations in order, or nothing when the
// payload is anything else (not JSON, not an array, an element that is not a
// text or not an absolute URL, characters after the array).
std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view json);

}  // namespace shell
