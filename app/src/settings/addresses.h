// Server addresses: the one canonical form in which every server address is
// stored, compared and connected to.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.h"

namespace settings {

using AddressResult = std::expected<url::Url, std::string>;

// Turns typed text into the canonical https address, or one French sentence.
AddressResult normalize_server_address(std::string_view text);
// True when the text normalises to exactly itself.
bool is_canonical_address(std::string_view text);
// The default display name of a server: host, or host ":" port.
std::string host_label(const url::Url& address);
// The active server as an address, or a French sentence.
AddressResult active_server_url(std::string_view active);

}  // namespace settings
