/*
 * Finds the release version named in a signature's trusted comment and compares it with the
 * announced release. The comment is split into words, and each word is stripped of surrounding
 * brackets, quotes and punctuation. The first word that starts with a digit, after any leading "v"
 * characters, and that parses is taken. check_signed_version accepts it when it is equal in
 * version order, or when the comment names no version at all.
 */
#include "update/version.h"

namespace update {
namespace {

// ':' and '=' split words, so "version=1.2.0" yields the word "1.2.0".
bool separates(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':' || c == '='; }

constexpr std::string_view OPENING = "([{\"'<";
constexpr std::string_view CLOSING = ")]}\"'>,;.!?";

// A word without the brackets, quotes and punctuation around it ("«" and "»"
// too, two bytes each in UTF-8).
std::string_view unwrap(std::string_view word) {
  constexpr std::string_view OPEN_QUOTE = "\u00ab";
  constexpr std::string_view CLOSE_QUOTE = "\u00bb";
  // Each pass removes at most one wrapper from each end, and the loop runs until a pass changes
  // nothing. For example, "(v1.2.0)," loses "(" and "," on the first pass and ")" on the second,
  // leaving "v1.2.0".
  bool changed = true;
  while (changed && !word.empty()) {
    changed = false;
    if (word.starts_with(OPEN_QUOTE)) {
      word.remove_prefix(OPEN_QUOTE.size());
      changed = true;
    } else if (OPENING.find(word.front()) != std::string_view::npos) {
      word.remove_prefix(1);
      changed = true;
    }
    if (word.ends_with(CLOSE_QUOTE)) {
      word.remove_suffix(CLOSE_QUOTE.size());
      changed = true;
    } else if (!word.empty() && CLOSING.find(word.back()) != std::string_view::npos) {
      word.remove_suffix(1);
      changed = true;
    }
  }
  return word;
}

}  // namespace

std::expected<Version, std::string> parse_release_version(std::string_view text) {
  std::size_t skip = 0;
  while (skip < text.size() && text[skip] == 'v') ++skip;
  return context::parse_semantic_version(text.substr(skip));
}

std::optional<Version> version_in_comment(std::string_view comment) {
  std::size_t pos = 0;
  while (pos < comment.size()) {
    while (pos < comment.size() && separates(comment[pos])) ++pos;
    std::size_t end = pos;
    while (end < comment.size() && !separates(comment[end])) ++end;
    std::string_view word = unwrap(comment.substr(pos, end - pos));
    // pos always moves to the end of the word, even when the word is rejected, so the loop keeps
    // advancing. An empty word left by trailing separators fails the digit test below.
    pos = end;
    // A version begins with a digit, after any "v".
    std::size_t digit = word.find_first_not_of('v');
    if (digit == std::string_view::npos || word[digit] < '0' || word[digit] > '9') continue;
    if (auto version = parse_release_version(word)) return std::move(*version);
  }
  return std::nullopt;
}

std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      const Version& release) {
  auto named = version_in_comment(trusted_comment);
  if (!named || (*named <=> release) == 0) return {};
  return std::unexpected("la signature du paquet est celle de la version " + named->to_string() +
                         ", et non de la version " + release.to_string() + " annoncée");
}

}  // namespace update
