/*
 * Decodes and encodes UTF-8 one character at a time: utf8_char_at reads the character at an
 * offset, and decode_utf8 and is_valid_utf8 loop over it, stepping by the size it reports. A
 * malformed sequence yields U+FFFD with size 1, so decoding resumes at the next byte. Two
 * predicates classify the directional formatting characters.
 */
#include "text/utf8.h"

namespace text {

Utf8Char utf8_char_at(std::string_view bytes, std::size_t at) {
  const Utf8Char bad{REPLACEMENT_CHARACTER, 1, false};
  const auto lead = static_cast<unsigned char>(bytes[at]);
  // Continuation bytes (10xxxxxx) and lead bytes above 0xF7 match no pattern and get size 0.
  const std::size_t size = lead < 0x80             ? 1
                           : (lead & 0xE0) == 0xC0 ? 2
                           : (lead & 0xF0) == 0xE0 ? 3
                           : (lead & 0xF8) == 0xF0 ? 4
                                                   : 0;
  // A sequence cut short by the end of the text counts as malformed.
  if (size == 0 || bytes.size() - at < size) return bad;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t value = size == 1 ? lead : lead & (0x7F >> size);
  for (std::size_t k = 1; k < size; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) return bad;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values above U+10FFFF are no characters.
  static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // For example, C0 80 decodes to 0, below the two-byte minimum of 0x80, so it is rejected as
  // overlong.
  if (value < shortest[size] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return bad;
  return {value, size, true};
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = utf8_char_at(bytes, at);
    out.push_back(c.value);
    at += c.size;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = utf8_char_at(bytes, at);
    if (!c.well_formed) return false;
    at += c.size;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

bool opens_direction(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool marks_direction(char32_t c) { return c == 0x200E || c == 0x200F || c == 0x061C; }

}  // namespace text
