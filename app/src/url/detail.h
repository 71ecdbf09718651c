// Pieces shared by the URL parser, the host parser and the encoders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// The percent-encode sets, each a superset of the one before it except where
// noted.
enum class EncodeSet {
  kC0Control,       // C0 controls and everything above U+007E
  kFragment,        // C0 + space " < > `
  kQuery,           // C0 + space " # < >
  kSpecialQuery,    // query + '
  kPath,            // query + ? ` { }
  kUserinfo,        // path + / : ; = @ [ \ ] ^ |
  kComponent,       // userinfo + $ % & + ,
  kFormUrlencoded,  // component + ! ' ( ) ~
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the UTF-8 bytes of text to out, percent-encoding the bytes of the
// set (every non-ASCII byte is in every set). With space_as_plus, a space
// becomes "+".
void percent_encode_into(std::string& out, std::string_view text, EncodeSet set, bool space_as_plus = false);

inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_alphanumeric(int c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
inline bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Parses a host. is_opaque is true for URLs whose scheme is not special.
// Gives the serialised host, or nothing on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace url::detail
