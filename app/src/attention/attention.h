// Page-title attention: the unread count and incoming-call marker that
// platform pages put in their titles, and what the shell asks of the system
// for them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace attention {

// Shared by every platform window; written only by the title handler.
struct Attention {
  std::atomic<std::int64_t> unread{0};
  std::atomic<bool> calling{false};
};

// At most `limit` Unicode scalar values from the start of a UTF-8 text. A byte
// that starts no valid sequence counts as one character.
std::string take_chars(std::string_view text, std::size_t limit);

// The text when it has at most `limit` characters; else its first `limit` − 1
// characters followed by "…" (U+2026), so that a cut text says so.
std::string shorten(std::string_view text, std::size_t limit);

// Title grammar: optional leading white space, then optionally the call marker
// U+1F4DE (repeated), a caller name and " · ", then optionally "(count)" where
// the count may end with "+" signs.
struct ParsedTitle {
  bool calling = false;
  std::string caller;  // at most 80 characters; empty when none
  std::int64_t count = 0;
  bool operator==(const ParsedTitle&) const = default;
};
ParsedTitle parse_title(std::string_view title);

// The values replaced in `state` (unread first, then calling).
struct PreviousAttention {
  std::int64_t unread = 0;
  bool calling = false;
};
PreviousAttention record_title(Attention& state, const ParsedTitle& parsed);

// The badge count: the count when positive, else none (clears the badge).
std::optional<std::int64_t> badge_for(std::int64_t count);

enum class Focus { focused, unfocused, unknown };  // unknown: the query failed
enum class AttentionKind { none, critical, informational };

struct Notification {
  std::string title;
  std::string body;
  bool operator==(const Notification&) const = default;
};

struct AttentionDecision {
  AttentionKind attention = AttentionKind::none;
  std::optional<Notification> notification;
  bool operator==(const AttentionDecision&) const = default;
};

// What a new title asks of the system beyond the badge (badge_for), given the
// values it replaced and the window's focus. Only an unfocused window gets attention and a notification:
// for a call that begins (critical), else for a rise of the unread count
// (informational).
AttentionDecision attention_decision(const ParsedTitle& parsed, std::int64_t old_unread, bool old_calling,
                                     Focus focus);

// The window title for a page title: "<trimmed title> — ORVA Meralt", or
// "ORVA Meralt" when the trimmed title is empty. The whole trimmed title is
// used; the title read from a page is bounded where it is read.
std::string window_title_for(std::string_view page_title);

}  // namespace attention
