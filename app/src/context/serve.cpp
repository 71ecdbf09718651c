/*
 * Answers requests on the local origin from the built-in file table. serve_local cuts off the
 * query and fragment, the origin prefix and one trailing slash, then percent-decodes the path. It
 * then tries the path, the path plus ".html", the path's index.html and finally the root
 * index.html, each normalised by form_key before lookup. The first hit gets its type from
 * mime_type, which sniffs the content first and then checks extensions. When a policy is
 * configured and the served key is HTML, the response also gets that policy extended by
 * policy_with_hashes with the table's hashes for that key. insert_csp_meta is a separate step that
 * writes such a policy into a page as a meta element, at a place found by after_start_tag.
 */
#include "context/serve.h"

#include <array>
#include <cstdint>

#include "url/url.h"

namespace context {
namespace {

// "/" followed by the path's segments joined by "/"; empty and "." segments
// are dropped, as a path's components would drop them.
std::string form_key(std::string_view p) {
  // For example, "a//./b/" becomes "/a/b" and "" becomes "/". The loop runs while start <= size,
  // so the last segment is read even when no slash follows it.
  std::string key;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view segment = p.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(suffix[i])) return false;
  }
  return true;
}

// The type that the content's own signature gives, if it has one we know.
std::optional<std::string_view> sniff(std::string_view content) {
  // The PNG signature is checked before the HTML tags.
  static constexpr std::string_view png = "\x89PNG\r\n\x1a\n";
  if (content.starts_with(png)) return "image/png";

  // An HTML document: after leading white space, one of these tags (any case)
  // followed by a space or ">".
  static constexpr std::array<std::string_view, 17> html_tags = {
      "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
      "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};
  std::size_t i = 0;
  while (i < content.size() && (content[i] == '\t' || content[i] == '\n' || content[i] == '\f' ||
                                content[i] == '\r' || content[i] == ' ')) {
    ++i;
  }
  std::string_view rest = content.substr(i);
  for (std::string_view tag : html_tags) {
    // A tag needs at least one more byte after it for the space or ">" test, so content that is
    // exactly "<p" is skipped.
    if (rest.size() <= tag.size()) continue;
    bool match = true;
    // Only the content is lowercased, so the entries of html_tags must stay lowercase. The byte
    // test after the tag keeps "<article>" from matching "<a".
    for (std::size_t k = 0; k < tag.size() && match; ++k) match = ascii_lower(rest[k]) == tag[k];
    if (match && (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) return "text/html";
  }
  return std::nullopt;
}

std::optional<std::string_view> mime_from_extension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> table = {{
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".html", "text/html"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
  }};
  // The first suffix in table order wins, and case is ignored, so "STYLE.CSS" gets "text/css".
  for (const auto& [ext, mime] : table) {
    if (ends_with_nocase(path, ext)) return mime;
  }
  return std::nullopt;
}

std::string mime_type(std::string_view p, std::string_view served_key, std::string_view content) {
  // SVG paths skip sniffing. Otherwise an SVG file starting with "<!-- note" would match the
  // "<!--" tag and be typed "text/html". For all other paths the content wins over the extension.
  if (!ends_with_nocase(p, ".svg")) {
    if (auto m = sniff(content)) return std::string(*m);
  }
  if (auto m = mime_from_extension(p)) return std::string(*m);
  // p may name no file at all (the fallback page was served): the served
  // file's own name decides then.
  if (auto m = mime_from_extension(served_key)) return std::string(*m);
  return "application/octet-stream";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Escaping these four characters is enough for a value placed inside a double-quoted attribute,
// which is how insert_csp_meta uses it.
std::string escape_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The offset just past the start tag `<name>` or `<name ...>` (any case), or npos.
std::size_t after_start_tag(std::string_view html, std::string_view name) {
  // When a comment is found, `at` moves to its closing ">", so the next search starts past "-->".
  // An unclosed comment ends the search.
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (html.substr(at).starts_with("<!--")) {
      std::size_t end = html.find("-->", at + 4);
      if (end == std::string_view::npos) return std::string_view::npos;
      at = end + 2;
      continue;
    }
    std::size_t name_end = at + 1 + name.size();
    // Giving up here is the same as continuing, because every later "<" would lie even closer to
    // the end. It also means the tag must have at least one byte after its name.
    if (name_end >= html.size()) return std::string_view::npos;
    bool match = true;
    // `name` must be passed in lowercase, for example "!doctype".
    for (std::size_t k = 0; k < name.size() && match; ++k) match = ascii_lower(html[at + 1 + k]) == name[k];
    if (!match) continue;
    char next = html[name_end];
    if (next != '>' && next != '/' && !is_space(next)) continue;  // e.g. "<header>"
    std::size_t close = html.find('>', name_end);
    return close == std::string_view::npos ? std::string_view::npos : close + 1;
  }
  return std::string_view::npos;
}

}  // namespace

// Each ";"-separated part becomes a directive: its first token is the name and the rest are
// sources. Runs of white space collapse to single spaces, and empty parts such as one after a
// trailing ";" are dropped. For example, "default-src 'self'; script-src 'self'" with one script
// hash gives "default-src 'self'; script-src 'self' <hash>".
std::string policy_with_hashes(std::string_view policy, const std::vector<ScriptHash>& hashes) {
  struct Directive {
    std::string name;
    std::vector<std::string> sources;
  };
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    Directive d;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && is_space(part[i])) ++i;
      std::size_t j = i;
      while (j < part.size() && !is_space(part[j])) ++j;
      if (j > i) {
        if (d.name.empty()) {
          d.name = std::string(part.substr(i, j - i));
        } else {
          d.sources.emplace_back(part.substr(i, j - i));
        }
      }
      i = j;
    }
    if (!d.name.empty()) directives.push_back(std::move(d));
    start = end + 1;
  }

  // A directive that appears twice gets the hashes on its first occurrence. A missing script-src
  // or style-src is appended at the end with only the hashes.
  const auto directive = [&](std::string_view name) -> Directive& {
    for (auto& d : directives) {
      if (d.name == name) return d;
    }
    directives.push_back({std::string(name), {}});
    return directives.back();
  };
  for (const ScriptHash& h : hashes) {
    directive(h.kind == HashKind::script ? "script-src" : "style-src").sources.emplace_back(h.source);
  }

  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

std::optional<LocalResponse> serve_local(const AssetTable& table, std::string_view request_address,
                                         std::string_view local_origin_prefix,
                                         std::optional<std::string_view> policy) {
  // Everything from the first "?" or "#" is cut off. With neither present, the whole address is
  // kept.
  std::string_view address = request_address.substr(0, request_address.find_first_of("?#"));
  std::string_view path;
  // An address that does not start with the prefix leaves the path empty, so it is answered with
  // index.html.
  if (address.starts_with(local_origin_prefix)) path = address.substr(local_origin_prefix.size());
  // Only one trailing slash is removed. "docs/" becomes "docs", which then tries "/docs",
  // "/docs.html" and "/docs/index.html".
  if (path.ends_with('/')) path.remove_suffix(1);

  // Decoding happens before form_key, so an encoded "%2F" in the address splits segments like a
  // plain slash.
  std::string p = url::utf8_decode_lossy(url::percent_decode(path));
  if (p.empty()) {
    p = "index.html";
  } else if (p.front() == '/') {
    p.erase(0, 1);
  }

  // For example, "about" tries "/about", "/about.html", "/about/index.html" and then
  // "/index.html". The last candidate makes any unknown path fall back to the root page.
  const std::string candidates[] = {p, p + ".html", p + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    std::string key = form_key(candidate);
    std::optional<std::string> bytes = table.get(key);
    if (!bytes) continue;
    LocalResponse response;
    // The type is judged from the requested path `p`, not from the key. A request for "about" that
    // is served "/about.html" has no extension of its own, so sniffing or the served key decides.
    response.mime = mime_type(p, key, *bytes);
    // The hashes are looked up under the served key, so a fallback page gets its own hashes.
    if (policy && key.ends_with(".html"))
      response.csp = policy_with_hashes(*policy, table.script_hashes(key));
    response.key = std::move(key);
    response.bytes = std::move(*bytes);
    return response;
  }
  return std::nullopt;
}

std::string insert_csp_meta(std::string_view html, std::string_view csp) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_attribute(csp) + "\">";
  // The meta element goes right after the ">" of the first tag found in this chain. When no tag is
  // found, at = 0 puts it before everything.
  std::size_t at = after_start_tag(html, "head");
  if (at == std::string_view::npos) at = after_start_tag(html, "html");
  if (at == std::string_view::npos) at = after_start_tag(html, "!doctype");
  if (at == std::string_view::npos) at = 0;
  std::string out;
  out.reserve(html.size() + meta.size());
  out.append(html.substr(0, at));
  out += meta;
  out.append(html.substr(at));
  return out;
}

}  // namespace context
