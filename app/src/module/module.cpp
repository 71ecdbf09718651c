/*
 * Describes the module's built-in public server and menu pages and trims Unicode white space from
 * UTF-8 text. A server made only of white space counts as none.
 */
#include "module/module.h"

#include "config/build_config.h"
#include "text/utf8.h"

namespace module {

const std::string& OPEN_SERVER() { return buildcfg::open_server(); }

const MenuPage* find_page(std::string_view id) {
  for (const auto& page : MENU_PAGES) {
    if (page.id == id) return &page;
  }
  return nullptr;
}

bool has_open_server() { return !trim_white_space(OPEN_SERVER()).empty(); }

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const ::text::Utf8Char c = ::text::utf8_char_at(text, begin);
    if (!is_white_space(c.value)) break;
    begin += c.size;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    // Steps back over continuation bytes, at most three, to the lead byte. For "a" followed by
    // U+00A0 (bytes 61 C2 A0), end is 3 and start ends at 1.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    const ::text::Utf8Char c = ::text::utf8_char_at(text, start);
    // Trimming stops unless the sequence decoded at start ends exactly at end and is white space;
    // in the example, 1 plus 2 is 3, so end becomes 1.
    if (start + c.size != end || !is_white_space(c.value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace module
