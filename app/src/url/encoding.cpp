// Percent-encoding, percent-decoding, lossy UTF-8 decoding and the
// application/x-www-form-urlencoded format.
#include "url/detail.h"
#include "url/url.h"

namespace url {
namespace detail {

// Every byte below 0x20 or above 0x7E, including DEL, is in every set. Each case adds its own
// bytes and then falls through to the next smaller set. kPath ends with the query test itself
// instead of falling into kSpecialQuery, so the apostrophe is outside the path, userinfo and
// component sets.
bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::kFormUrlencoded:
      // The range from '\'' to ')' covers the apostrophe and both parentheses.
      if (b == '!' || (b >= '\'' && b <= ')') || b == '~') return true;
      [[fallthrough]];
    case EncodeSet::kComponent:
      // The range from '$' to '&' covers '$', '%' and '&'.
      if ((b >= '$' && b <= '&') || b == '+' || b == ',') return true;
      [[fallthrough]];
    case EncodeSet::kUserinfo:
      // The range from '[' to '^' covers '[', '\', ']' and '^'.
      if (b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') || b == '|')
        return true;
      [[fallthrough]];
    case EncodeSet::kPath:
      if (b == '?' || b == '`' || b == '{' || b == '}') return true;
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::kSpecialQuery:
      if (b == '\'') return true;
      [[fallthrough]];
    case EncodeSet::kQuery:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::kFragment:
      // The fragment set leaves out '#' but adds the backtick.
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::kC0Control:
      return false;
  }
  return false;
}

void percent_encode_into(std::string& out, std::string_view text, EncodeSet set, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // The space test comes before the set test, so in form encoding a space becomes "+" rather
    // than "%20".
    if (space_as_plus && b == ' ') {
      out += '+';
    } else if (in_encode_set(b, set)) {
      out += '%';
      // Uppercase hex digits are used, one byte at a time: the UTF-8 bytes C3 A9 become "%C3%A9".
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
}

}  // namespace detail

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // An escape needs two hex digits after it, so "%4G", or a "%4" at the very end, is copied
    // unchanged. "a%2Fb" decodes to "a/b". The decoded bytes are not checked as UTF-8.
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

// Decodes like the Encoding Standard's UTF-8 decoder: each maximal invalid
// subsequence becomes one U+FFFD.
std::string utf8_decode_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      needed = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      needed = 2;
      // The first continuation byte has a narrower range for some leads: E0 needs A0 or above and
      // F0 needs 90 or above, which refuses overlong forms. ED must be 9F or below, which refuses
      // surrogates, and F4 must be 8F or below, which keeps code points at or under U+10FFFF.
      if (b0 == 0xE0) lower = 0xA0;
      if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      needed = 3;
      if (b0 == 0xF0) lower = 0x90;
      if (b0 == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < needed; ++k, ++j) {
      if (j >= bytes.size()) {
        ok = false;
        break;
      }
      const auto b = static_cast<unsigned char>(bytes[j]);
      const unsigned char lo = k == 0 ? lower : 0x80;
      const unsigned char hi = k == 0 ? upper : 0xBF;
      if (b < lo || b > hi) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(bytes.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    // In "\xE2\x82A", the byte 'A' fails as the second continuation byte, so E2 82 become one
    // U+FFFD. Since i is set to j, 'A' is then read again and copied as ASCII.
    i = j;  // the offending byte (if any) is looked at again
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  // Using <= lets the piece after a trailing '&' be examined and then skipped because it is empty.
  // Empty input therefore gives no pairs, and "a=1&&b" gives ("a","1") and ("b","").
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view piece = input.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    std::string name(piece), value;
    // Only the first '=' splits the piece, so "a=b=c" gives ("a","b=c"), and a piece with no '='
    // gets an empty value.
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      name = std::string(piece.substr(0, eq));
      value = std::string(piece.substr(eq + 1));
    }
    for (auto* s : {&name, &value}) {
      for (char& ch : *s) {
        // Plus signs become spaces before percent-decoding, so "%2B" still yields a literal "+".
        if (ch == '+') ch = ' ';
      }
      *s = utf8_decode_lossy(percent_decode(*s));
    }
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out += '&';
    first = false;
    // Each name and value is first made valid UTF-8. Every pair is written with an '=', even when
    // its value is empty.
    detail::percent_encode_into(out, utf8_decode_lossy(name), detail::EncodeSet::kFormUrlencoded, true);
    out += '=';
    detail::percent_encode_into(out, utf8_decode_lossy(value), detail::EncodeSet::kFormUrlencoded, true);
  }
  return out;
}

}  // namespace url
