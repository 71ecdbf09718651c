// URL records: serialisation, components, origins and the component setters.
#include "url/url.h"

#include "url/detail.h"
#include "url/parser.h"

namespace url {
namespace {

std::string serialize_path(const Url::Record& rec) {
  // An opaque path is its single stored string, and an empty list gives "".
  if (rec.opaque_path) return rec.path.empty() ? std::string() : rec.path[0];
  std::string out;
  for (const auto& segment : rec.path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string serialize(const Url::Record& rec) {
  std::string out = rec.scheme + ":";
  if (rec.host) {
    out += "//";
    // Credentials are written when either part is non-empty. The ':' appears only when there is a
    // password, so "u@h" keeps no colon.
    if (!rec.username.empty() || !rec.password.empty()) {
      out += rec.username;
      if (!rec.password.empty()) out += ":" + rec.password;
      out += '@';
    }
    out += *rec.host;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12 false positive (its bug 105651) in "literal" + std::string
    if (rec.port) out += ":" + std::to_string(*rec.port);
#pragma GCC diagnostic pop
  }
  // Keeps "web+demo:/.//not-a-host/" from reading back with a host.
  if (!rec.host && !rec.opaque_path && rec.path.size() > 1 && rec.path[0].empty()) out += "/.";
  out += serialize_path(rec);
  if (rec.query) out += "?" + *rec.query;
  if (rec.fragment) out += "#" + *rec.fragment;
  return out;
}

// An opaque path loses its trailing spaces once nothing follows it, so that
// the serialisation reads back as the same URL.
void strip_trailing_spaces_from_opaque_path(Url::Record& rec) {
  // Applies only to an opaque path with no query or fragment left after it. For example, "a:b  "
  // with its query removed becomes "a:b".
  if (!rec.opaque_path || rec.fragment || rec.query || rec.path.empty()) return;
  auto& path = rec.path[0];
  while (!path.empty() && path.back() == ' ') path.pop_back();
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Origin::operator==(const Origin& other) const {
  // Opaque origins are never equal, not even to themselves.
  if (opaque || other.opaque) return false;
  return scheme == other.scheme && host == other.host && port == other.port;
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12 false positive (its bug 105651) in "literal" + std::string
  if (port) out += ":" + std::to_string(*port);
#pragma GCC diagnostic pop
  return out;
}

// href_ is computed from the record once here. Each setter below recomputes it after changing
// rec_.
Url::Url(Record rec) : rec_(std::move(rec)), href_(url::serialize(rec_)) {}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  auto rec = detail::basic_parse(input, base ? &base->rec_ : nullptr);
  if (!rec) return std::nullopt;
  return Url(std::move(*rec));
}

std::string Url::scheme() const { return rec_.scheme; }
std::string Url::username() const { return rec_.username; }
std::string Url::password() const { return rec_.password; }
bool Url::has_host() const { return rec_.host.has_value(); }
std::string Url::host() const { return rec_.host.value_or(std::string()); }
std::optional<std::uint16_t> Url::port() const { return rec_.port; }
std::string Url::path() const { return serialize_path(rec_); }
std::vector<std::string> Url::path_segments() const {
  return rec_.opaque_path ? std::vector<std::string>() : rec_.path;
}
std::optional<std::string> Url::query() const { return rec_.query; }
std::optional<std::string> Url::fragment() const { return rec_.fragment; }

Origin Url::origin() const {
  Origin origin;
  if (rec_.scheme == "blob") {
    // The origin of the URL the blob URL wraps, when that is an http(s) URL.
    const auto inner = parse(path());
    if (inner && (inner->rec_.scheme == "http" || inner->rec_.scheme == "https")) return inner->origin();
    return origin;
  }
  // file is absent from this list, so file URLs get an opaque origin.
  if (rec_.scheme == "ftp" || rec_.scheme == "http" || rec_.scheme == "https" || rec_.scheme == "ws" ||
      rec_.scheme == "wss") {
    origin.opaque = false;
    origin.scheme = rec_.scheme;
    origin.host = rec_.host.value_or(std::string());
    origin.port = rec_.port;
  }
  return origin;  // file URLs and all others: opaque
}

void Url::set_path(std::string_view path) {
  if (rec_.opaque_path) return;
  // The path is cleared before parsing, and the new value is parsed from the path-start state. A
  // failed parse is ignored, and the record keeps whatever was parsed up to that point.
  rec_.path.clear();
  detail::parse_with_override(path, rec_, detail::State::kPathStart);
  href_ = url::serialize(rec_);
}

void Url::set_query(std::optional<std::string_view> query) {
  if (!query) {
    rec_.query.reset();
    // Removing the query may leave an opaque path with nothing after it, so its trailing spaces
    // are removed.
    strip_trailing_spaces_from_opaque_path(rec_);
  } else {
    // The query is reset to empty first, because the query state appends to any existing value.
    rec_.query = "";
    detail::parse_with_override(*query, rec_, detail::State::kQuery);
  }
  href_ = url::serialize(rec_);
}

}  // namespace url
