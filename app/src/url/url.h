// URLs as the WHATWG URL Standard parses, serialises and compares them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace url {

// An origin: a (scheme, host, port) tuple, or opaque. An opaque origin equals
// no other origin, itself included when compared through operator==.
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;                   // serialised host
  std::optional<std::uint16_t> port;  // absent when the scheme's default
  bool operator==(const Origin& other) const;
  // "scheme://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;
};

class Url {
 public:
  // Parses input, against base when given. Absent on failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  const std::string& href() const { return href_; }
  std::string scheme() const;  // lower case, without ':'
  std::string username() const;
  std::string password() const;
  bool has_host() const;
  std::string host() const;                   // serialised host ("" when none); IPv6 in brackets
  std::optional<std::uint16_t> port() const;  // absent when none or the default
  std::string path() const;                   // serialised path (opaque paths as they stand)
  // The path's segments (empty for an opaque path).
  std::vector<std::string> path_segments() const;
  std::optional<std::string> query() const;     // without "?"; present-but-empty differs from absent
  std::optional<std::string> fragment() const;  // without "#"
  Origin origin() const;

  // Resolves a reference against this URL.
  std::optional<Url> join(std::string_view reference) const { return parse(reference, this); }
  // Replaces the path with the given one, re-parsed in path state.
  void set_path(std::string_view path);
  // Sets the query (nullopt removes it).
  void set_query(std::optional<std::string_view> query);

  bool operator==(const Url& other) const { return href_ == other.href_; }

  // Implementation record (public for the parser; treat as read-only).
  struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialised
    std::optional<std::uint16_t> port;
    bool opaque_path = false;
    std::vector<std::string> path;  // one element holding the opaque path when opaque_path
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  const Record& record() const { return rec_; }
  explicit Url(Record rec);

 private:
  Record rec_;
  std::string href_;
};

// True for ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// application/x-www-form-urlencoded parsing: split at "&", skip empty pieces,
// split each at the first "=", "+" to space, percent-decode, invalid UTF-8 to
// U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);
// application/x-www-form-urlencoded serialisation of pairs.
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);
// Percent-decodes to bytes (no UTF-8 check).
std::string percent_decode(std::string_view input);
// Replaces invalid UTF-8 sequences by U+FFFD.
std::string utf8_decode_lossy(std::string_view bytes);

// Domain to ASCII (UTS #46 with the URL Standard's settings). Absent on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace url
