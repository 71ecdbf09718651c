// Hosts: domains (through UTS #46), IPv4 and IPv6 addresses, opaque hosts.
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

#include "url/detail.h"
#include "url/url.h"

namespace url {
namespace {

using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

// Bytes that may not appear in an opaque host. '%' is not among them, so percent-escapes pass
// through; parse_opaque_host rejects the whole host on any of these.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// The domain set adds every C0 control, '%' and DEL to the host set. It is checked only after
// lenient UTS #46 processing, which does not reject these bytes itself.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always returns at least one part, and keeps empty parts: "" gives [""], "a." gives ["a", ""],
// and "a..b" gives ["a", "", "b"].
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
// Values past 2^32 are clamped (they fail anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part is not a number. A bare "0x" is not empty here, so it parses as hexadecimal with
  // no digits and yields 0.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  // Capping at 2^40 keeps value * 16 + 15 far below 2^64, so a long digit run cannot wrap around.
  // Any capped value is still above every limit that parse_ipv4 accepts, so the address fails as
  // it should.
  constexpr std::uint64_t kClamp = std::uint64_t{1} << 40;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = is_ascii_digit(c) ? c - '0' : (detail::ascii_lower(c) - 'a' + 10);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kClamp) value = kClamp;
  }
  return value;
}

// True when the last non-empty label is a number, which makes the whole host
// an IPv4 address (or a failure).
bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  // A single empty part means the input was empty. Otherwise a trailing empty part comes from a
  // final dot, so "1.2.3.4." is judged by "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    // Plain decimal counts as a number even when parse_ipv4 later rejects it. For example,
    // "foo.09" ends in a number, and the host then fails as octal instead of being treated as a
    // domain.
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // One trailing dot is dropped. An input of only "" keeps its single part, and that part then
  // fails parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    // Every part except the last must fit in one byte; the last part fills all the remaining low
    // bytes.
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part may span 5 - n bytes. With n = 4 the limit is 256. With n = 1 it is 2^32. For
  // "192.168.1", n = 3, so the limit is 65536 and the address is (192 << 24) + (168 << 16) + 1.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  // Writes the octets from most to least significant, as decimal, with a dot between each pair and
  // none after the last.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  int piece_index = 0;
  // compress records the piece index where "::" stands, or -1 if there is none. The pieces parsed
  // after it are moved to the end once parsing finishes.
  int compress = -1;
  std::size_t p = 0;
  // Reads past the end as -1, so every lookahead can test for the end without a separate bounds
  // check.
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };

  // A leading colon is valid only as "::". Pieces are counted from 1 after it, which matches the
  // spec's increment.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    // Eight pieces are already filled, so any more input is too much.
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" is not allowed.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // A piece takes at most four hex digits. A fifth digit is left in place and then hits the
    // rejection at the else-if below.
    while (length < 4 && is_ascii_hex_digit(at(p))) {
      const char c = static_cast<char>(at(p));
      value = value * 16 + (is_ascii_digit(c) ? c - '0' : detail::ascii_lower(c) - 'a' + 10);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // Rewinds over the hex digits just read, so that the same characters are read again as the
      // first decimal number of the embedded IPv4 address.
      p -= length;
      // The embedded address needs two free pieces, so it may start at piece 6 at the latest.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers are packed into each 16-bit piece, high byte first.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the very end, as in "1:", is rejected.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    // A piece with no digits, for example at the end right after "::", stores 0 here and still
    // advances the index.
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces written after compress to the end of the array. For "1::2": the pieces are
    // [1,2,0,...], compress is 1 and piece_index is 2. The one swap moves 2 into slot 7, which
    // gives [1,0,0,0,0,0,0,2].
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // Compress the first longest run of two or more zero pieces.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // The separator before the run is written here. A run at index 0 needs both colons, because
      // no earlier piece has written one.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      // Leading zero nibbles are dropped. The shift == 0 case makes sure a zero piece still prints
      // as "0".
      if (digit || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    // The input is checked raw, before encoding. Any forbidden byte fails the whole host.
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string out;
  detail::percent_encode_into(out, input, detail::EncodeSet::kC0Control);
  return out;
}

const UIDNA* uts46(bool be_strict) {
  // Each configuration is opened once, on first use, as a function-local static. The two differ
  // only in STD3 rules.
  static const UIDNA* const lenient = [] {
    UErrorCode err = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &err);
  }();
  static const UIDNA* const strict = [] {
    UErrorCode err = U_ZERO_ERROR;
    return uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_USE_STD3_RULES,
        &err);
  }();
  return be_strict ? strict : lenient;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46(be_strict);
  // A null handle from the open call makes every domain fail.
  if (!idna) return std::nullopt;
  // First guess at the output size. If it is too small, the call reports the length it needs, and
  // the second call below retries with exactly that length.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(len), '\0');
    err = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &info, &err);
  }
  if (U_FAILURE(err)) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));

  // Hyphen placement is never checked; DNS lengths and empty labels only
  // when strict.
  std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Empty labels and DNS length limits are reported only in strict mode.
  if (!be_strict)
    ignored |= UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if ((info.errors & ~ignored) != 0) return std::nullopt;

  if (!be_strict) {
    // Lenient mode skips STD3 rules, so an empty result and forbidden bytes are rejected here
    // instead.
    if (out.empty()) return std::nullopt;
    for (char c : out) {
      if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  return out;
}

namespace detail {

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // The size check guards a lone "[", whose last byte is also its first.
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12 false positive (its bug 105651) in "literal" + std::string
    return "[" + serialize_ipv6(*address) + "]";
#pragma GCC diagnostic pop
  }
  // Non-special schemes keep the host as an opaque host: it is not decoded and not put through
  // IDNA.
  if (is_opaque) return parse_opaque_host(input);
  // The domain is percent-decoded before IDNA, and invalid UTF-8 is replaced. For example,
  // "ex%41mple.com" is processed as "exAmple.com", and IDNA lowercases it.
  const std::string domain = utf8_decode_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain, false);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

}  // namespace detail
}  // namespace url
