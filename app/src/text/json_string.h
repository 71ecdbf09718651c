// Texts written into JSON: the settings file, the server test's diagnostics
// and the scripts run in pages all write their strings in this one form.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The text as a JSON string literal: between double quotes, with '"' and '\'
// escaped, control characters below U+0020 as \b \t \n \f \r or \u00xx (lower
// case hex), and every other character unescaped, as UTF-8 (so '/', U+007F,
// U+2028 and U+2029 stay as they are). Bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

}  // namespace text
