// The byte form of desktop-settings.json: a strict reader and the exact
// writer. Pure functions: no file, no lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/records.h"

namespace settings {

// Reads one settings value from JSON text. Absent when the text breaks any
// rule of the file: not exactly one JSON value, a byte-order mark, a root that
// is neither an object nor an array, a duplicate key, a null or a value of the
// wrong type for a field, an integer field written with a sign, a fraction or
// an exponent or out of its range, a missing `url`, `width` or `height`, or a
// record written as an array with more elements than fields. Nothing is
// filtered or clamped here; an absent `version` reads as 0.
std::optional<Settings> parse_settings_json(std::string_view text);

// The file's text for the settings: two-space pretty JSON in field order, no
// final line break. Absent when a text is not valid UTF-8 or a window value is
// not finite, since the reader could not take such a file back.
std::optional<std::string> write_settings_json(const Settings& settings);

// A window value as the file writes it: the shortest digits that read back to
// the same double, in plain notation from 1e-5 up to (not including) 1e16 in
// magnitude, else as mantissa "e" sign exponent; always with a point or an
// exponent ("1440.0", "0.5", "1e+16", "2.5e-7", "-0.0"). Not-finite: "null".
std::string format_float(double value);

}  // namespace settings
