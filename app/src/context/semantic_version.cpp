/*
 * Parses and orders semantic versions. parse_semantic_version cuts the text at the first "+" into
 * build metadata, then cuts the rest at the first "-" into a pre-release part, then splits the
 * core into exactly three dot-separated numbers. parse_number checks each number for digits,
 * leading zeros and overflow, and parse_identifiers checks each dotted list for empty identifiers,
 * characters and pre-release leading zeros. operator<=> compares the three numbers, then whether a
 * pre-release is present, then the pre-release identifiers through compare_identifier, and it
 * never looks at the build identifiers. to_string writes the parts back with join.
 */
#include "context/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace context {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The checks run in this order so each failure gets its own message: "" is empty, "1a" is invalid
// and "007" has a leading zero, while "0" passes. from_chars then reports result_out_of_range for
// anything above 18446744073709551615.
std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (s.empty()) return std::unexpected("empty " + std::string(what) + " version number");
  if (!is_digits(s))
    return std::unexpected("invalid " + std::string(what) + " version number \"" + std::string(s) + "\"");
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected("leading zero in " + std::string(what) + " version number \"" + std::string(s) +
                           "\"");
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size())
    return std::unexpected(std::string(what) + " version number \"" + std::string(s) + "\" is too large");
  return value;
}

// The text is split at every dot, so "a..b", a leading or trailing dot, or an empty part
// ("1.0.0-") all give an empty identifier and an error. The leading-zero rule applies only to
// numeric pre-release identifiers: "01" is rejected after "-" but accepted after "+".
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view s, bool pre) {
  const char* what = pre ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::unexpected(std::string("empty identifier in ") + what);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return std::unexpected(std::string("invalid character in ") + what + " identifier \"" +
                             std::string(id) + "\"");
    if (pre && is_digits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected("leading zero in pre-release identifier \"" + std::string(id) + "\"");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// For example, "9" is below "10" because it is shorter, "1" is below "alpha" because numeric ranks
// first, and "Beta" is below "alpha" by ASCII byte order. The length shortcut relies on the parser
// having rejected leading zeros in pre-release identifiers.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // No leading zeros, so a longer number is a larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an) return std::strong_ordering::less;
  if (bn) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += '.';
    out += ids[i];
  }
  return out;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major);
  out += '.';
  out += std::to_string(minor);
  out += '.';
  out += std::to_string(patch);
  if (!pre.empty()) {
    out += '-';
    out += join(pre);
  }
  if (!build.empty()) {
    out += '+';
    out += join(build);
  }
  return out;
}

// The precedence follows this chain: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0. Because
// build identifiers are not compared, 1.0.0+a and 1.0.0+b compare equal, and operator== follows
// from this.
std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above its own pre-releases.
  if (pre.empty() != other.pre.empty())
    return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Only the common prefix is compared here. If all shared identifiers are equal, the shorter list
  // is lower, so "alpha" is below "alpha.1".
  for (std::size_t i = 0; i < pre.size() && i < other.pre.size(); ++i) {
    if (auto c = compare_identifier(pre[i], other.pre[i]); c != 0) return c;
  }
  return pre.size() <=> other.pre.size();
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty version"));
  std::string_view core = text;
  std::string_view pre_text, build_text;
  bool has_pre = false, has_build = false;
  // Splitting at "+" first keeps a dash inside the build part there. For example, "1.0.0+build-5"
  // has no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build_text = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first dash separates the pre-release part. In "1.0.0-rc-1" the pre-release is "rc-1",
  // since "-" is an identifier character.
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre_text = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  SemanticVersion v;
  std::string_view parts[3];
  std::size_t count = 0, start = 0;
  while (true) {
    std::size_t dot = core.find('.', start);
    if (count == 3)
      return std::unexpected("unexpected text after the patch version in \"" + std::string(text) + "\"");
    parts[count++] = core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // "1.2" stops at two parts. An empty part such as the middle of "1..3" passes this check and
  // fails in parse_number as "empty minor".
  if (count < 3) return std::unexpected(std::string(text) + " is not of the form major.minor.patch");
  auto major = parse_number(parts[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(parts[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(parts[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

}  // namespace context
