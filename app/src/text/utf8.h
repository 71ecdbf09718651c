// UTF-8 text, character by character: the one reading of its bytes for every
// part that counts, cuts, checks or rebuilds text (the texts of pages and
// servers in prompts, file names, page titles, labels, the settings file).
// Well-formed means as Unicode defines it: the shortest form, no surrogate,
// nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The character that begins at byte `at` of `bytes` (which must be before
// the end) and its length in bytes. A byte that begins no well-formed
// sequence is one U+FFFD of one byte: its next byte begins the next
// character.
struct Utf8Char {
  char32_t value = 0;
  std::size_t size = 1;
  bool well_formed = false;
};
Utf8Char utf8_char_at(std::string_view bytes, std::size_t at);

// The characters of the text, each byte that begins no well-formed sequence
// as one U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Appends the character, a Unicode scalar value, as UTF-8.
void append_utf8(std::string& out, char32_t c);

// The characters as UTF-8.
std::string encode_utf8(std::u32string_view chars);

// Characters that change the direction of the text around them until they
// are closed (embeddings, overrides, isolates: U+202A-U+202E,
// U+2066-U+2069). A text that leaves one open can show a name backwards,
// and what follows it too ("abc<U+202E>fdp.exe" reads "abcexe.pdf").
bool opens_direction(char32_t c);

// The marks that set the direction at one place only (U+200E, U+200F,
// U+061C).
bool marks_direction(char32_t c);

}  // namespace text
