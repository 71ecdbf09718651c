#include "attention/attention.h"

#include <charconv>

#include "module/module.h"
#include "text/utf8.h"

namespace attention {

namespace {

constexpr std::string_view CALL_MARKER = "\xF0\x9F\x93\x9E";  // U+1F4DE
constexpr std::string_view CALLER_SEPARATOR = " · ";
constexpr std::size_t CALLER_LIMIT = 80;

std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = module::trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// An optional sign followed by one or more ASCII digits, in range; else 0.
std::int64_t read_count(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored \
    "-Wrestrict"  // GCC 12 false positive (its bug 105651) in "literal" + std::string
  const std::string digits = (negative ? "-" : "") + std::string(text);
#pragma GCC diagnostic pop
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace

std::string take_chars(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < limit && end < text.size(); ++n) end += ::text::utf8_char_at(text, end).size;
  return std::string(text.substr(0, end));
}

std::string shorten(std::string_view text, std::size_t limit) {
  const std::string head = take_chars(text, limit);
  if (head.size() == text.size()) return head;
  if (limit == 0) return {};
  return take_chars(text, limit - 1) + "\u2026";
}

ParsedTitle parse_title(std::string_view title) {
  ParsedTitle parsed;
  std::string_view t = trim_start(title);

  if (t.starts_with(CALL_MARKER)) {
    parsed.calling = true;
    while (t.starts_with(CALL_MARKER)) t.remove_prefix(CALL_MARKER.size());
    t = trim_start(t);
    const std::size_t sep = t.find(CALLER_SEPARATOR);
    if (sep != std::string_view::npos && !t.starts_with('(')) {
      parsed.caller = take_chars(t.substr(0, sep), CALLER_LIMIT);
      t = trim_start(t.substr(sep + CALLER_SEPARATOR.size()));
    }
  }

  if (t.starts_with('(')) {
    const std::size_t close = t.find(')', 1);
    if (close != std::string_view::npos) {
      std::string_view inner = t.substr(1, close - 1);
      while (inner.ends_with('+')) inner.remove_suffix(1);
      parsed.count = read_count(inner);
    }
  }
  return parsed;
}

PreviousAttention record_title(Attention& state, const ParsedTitle& parsed) {
  PreviousAttention previous;
  previous.unread = state.unread.exchange(parsed.count);
  previous.calling = state.calling.exchange(parsed.calling);
  return previous;
}

std::optional<std::int64_t> badge_for(std::int64_t count) {
  if (count > 0) return count;
  return std::nullopt;
}

AttentionDecision attention_decision(const ParsedTitle& parsed, std::int64_t old_unread, bool old_calling,
                                     Focus focus) {
  AttentionDecision decision;
  if (focus != Focus::unfocused) return decision;

  if (parsed.calling && !old_calling) {
    decision.attention = AttentionKind::critical;
    std::string body = parsed.caller.empty() ? std::string("Un rappel ORVA vous attend.") : parsed.caller;
    body += "\nOuvrez ORVA pour rejoindre ou refuser.";
    decision.notification = Notification{"ORVA — Appel entrant", std::move(body)};
  } else if (parsed.count > old_unread) {
    decision.attention = AttentionKind::informational;
    // The rise is positive but may exceed the signed range (e.g. from a
    // negative count): compute it without overflow.
    const std::uint64_t rise =
        static_cast<std::uint64_t>(parsed.count) - static_cast<std::uint64_t>(old_unread);
    decision.notification =
        Notification{"ORVA", std::to_string(rise) + " nouvel(s) élément(s) : notifications ORVA (" +
                                 std::to_string(parsed.count) + " non lu(s) au total)."};
  }
  return decision;
}

std::string window_title_for(std::string_view page_title) {
  // A direction left open by the page would turn the product's name around
  // after it: the page's title keeps none.
  std::string kept;
  for (char32_t c : text::decode_utf8(module::trim_white_space(page_title)))
    if (!text::opens_direction(c)) text::append_utf8(kept, c);
  const std::string_view trimmed = module::trim_white_space(kept);
  if (trimmed.empty()) return std::string(module::PRODUCT_NAME);
  return std::string(trimmed) + " — " + std::string(module::PRODUCT_NAME);
}

}  // namespace attention
