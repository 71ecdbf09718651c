/*
 * Reads the update service's JSON release description and picks the package for this machine.
 * parse_release checks each field it knows and returns the first problem as text, using
 * check_rfc3339 for the optional publication date. choose_package looks up the platforms map, or
 * uses the single top-level entry, and requires both a url and a signature. Untrusted values are
 * quoted in messages with a bound on their length.
 */
#include "update/release.h"

#include <nlohmann/json.hpp>

namespace update {
namespace {

using nlohmann::json;

// A value of the answer, shown in an error: between French quotes, cut to a
// bounded length at a character boundary.
std::string shown_value(std::string_view value) {
  constexpr std::size_t MAX_BYTES = 80;
  std::string out = "« ";
  if (value.size() <= MAX_BYTES) {
    out += value;
  } else {
    std::size_t cut = MAX_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    out += value.substr(0, cut);
    out += "…";
  }
  out += " »";
  return out;
}

// Reads `key` of obj as an optional text; null counts as absent.
std::expected<std::optional<std::string>, std::string> optional_text(const json& obj, const char* key,
                                                                     std::string_view where = {}) {
  auto it = obj.find(key);
  // A missing key and an explicit null both give an empty optional. Only a present non-string,
  // such as "notes": 3, is an error.
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string())
    return std::unexpected("le champ `" + std::string(key) + "`" + std::string(where) +
                           " n'est pas un texte");
  return std::optional<std::string>{it->get<std::string>()};
}

std::expected<PackageEntry, std::string> read_entry(const json& obj, std::string_view where = {}) {
  auto url = optional_text(obj, "url", where);
  if (!url) return std::unexpected(url.error());
  auto signature = optional_text(obj, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  return PackageEntry{std::move(*url), std::move(*signature)};
}

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& value) {
  // Fails when fewer than n characters remain. value may be partly written on failure, but every
  // caller then returns an error.
  if (pos + n > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

// Accepts exactly YYYY-MM-DDTHH:MM:SS, then an optional fraction, then Z or ±hh:mm, with T and Z
// in either case. A day of 29 in month 02 passes only when days_in_month finds a leap year.
std::expected<void, std::string> check_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year)) return std::unexpected(std::string("l'année doit compter quatre chiffres"));
  // Each size test comes before the character it guards, so a text of only four digits fails with
  // the message for the first missing part instead of reading past the end.
  if (s.size() <= 4 || s[4] != '-') return std::unexpected(std::string("un « - » est attendu après l'année"));
  if (!digits(s, 5, 2, month) || month < 1 || month > 12)
    return std::unexpected(std::string("le mois doit compter deux chiffres, de 01 à 12"));
  if (s.size() <= 7 || s[7] != '-') return std::unexpected(std::string("un « - » est attendu après le mois"));
  if (!digits(s, 8, 2, day) || day < 1 || day > days_in_month(year, month))
    return std::unexpected(std::string("le jour doit compter deux chiffres et exister dans le mois"));
  if (s.size() <= 10 || (s[10] != 'T' && s[10] != 't'))
    return std::unexpected(std::string("un « T » est attendu entre la date et l'heure"));
  if (!digits(s, 11, 2, hour) || hour > 23)
    return std::unexpected(std::string("l'heure doit compter deux chiffres, de 00 à 23"));
  if (s.size() <= 13 || s[13] != ':')
    return std::unexpected(std::string("un « : » est attendu après l'heure"));
  if (!digits(s, 14, 2, minute) || minute > 59)
    return std::unexpected(std::string("les minutes doivent compter deux chiffres, de 00 à 59"));
  if (s.size() <= 16 || s[16] != ':')
    return std::unexpected(std::string("un « : » est attendu après les minutes"));
  // 60 is a leap second.
  if (!digits(s, 17, 2, second) || second > 60)
    return std::unexpected(std::string("les secondes doivent compter deux chiffres, de 00 à 60"));
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    // The fraction may have any number of digits, but at least one must follow the point.
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start)
      return std::unexpected(std::string("des chiffres sont attendus après le point décimal"));
  }
  if (pos >= s.size()) return std::unexpected(std::string("le fuseau horaire manque (« Z » ou ±hh:mm)"));
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    // The size test on pos + 3 comes before s[pos + 3] is read. digits makes its own bounds check
    // for both two-digit fields.
    if (!digits(s, pos + 1, 2, oh) || oh > 23 || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || om > 59)
      return std::unexpected(std::string("le fuseau horaire doit s'écrire ±hh:mm"));
    // Steps over the sign, two digits, the colon and two digits: 6 bytes. The final check then
    // requires that nothing follows.
    pos += 6;
  } else {
    return std::unexpected(std::string("le fuseau horaire manque (« Z » ou ±hh:mm)"));
  }
  if (pos != s.size()) return std::unexpected(std::string("du texte suit la date et l'heure"));
  return {};
}

std::expected<ReleaseDescription, std::string> parse_release(std::string_view body) {
  // The reader takes a NUL byte for the end of the text, so anything after one
  // would go unseen; JSON text holds no raw NUL.
  if (auto nul = body.find('\0'); nul != std::string_view::npos)
    return std::unexpected(
        "la description de la version n'est pas du JSON lisible : octet nul à la position " +
        std::to_string(nul + 1));
  json doc;
  try {
    // A parse error reports e.byte, the position the reader had reached. Any other library
    // exception gives a message without a position.
    doc = json::parse(body);
  } catch (const json::parse_error& e) {
    return std::unexpected("la description de la version n'est pas du JSON lisible : erreur à la position " +
                           std::to_string(e.byte));
  } catch (const json::exception&) {
    return std::unexpected(std::string("la description de la version n'est pas du JSON lisible"));
  }
  if (!doc.is_object())
    return std::unexpected(std::string("la description de la version n'est pas un objet JSON"));

  ReleaseDescription out;
  // "name" is read only when "version" is absent, so a "version" key holding null counts as
  // missing even when "name" is set.
  const char* version_key = doc.contains("version") ? "version" : "name";
  auto version_text = optional_text(doc, version_key);
  if (!version_text) return std::unexpected(version_text.error());
  if (!*version_text) return std::unexpected(std::string("le champ `version` manque"));
  auto version = parse_release_version(**version_text);
  if (!version)
    return std::unexpected("le champ `" + std::string(version_key) +
                           "` n'est pas une version sémantique : " + shown_value(**version_text));
  out.version = std::move(*version);

  auto notes = optional_text(doc, "notes");
  if (!notes) return std::unexpected(notes.error());
  out.notes = std::move(*notes);

  auto pub_date = optional_text(doc, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  if (*pub_date) {
    // A present pub_date must be valid; an absent or null one is kept as none.
    if (auto ok = check_rfc3339(**pub_date); !ok)
      return std::unexpected("invalid value for `pub_date`: " + ok.error());
  }
  out.pub_date = std::move(*pub_date);

  // A non-null platforms value selects the per-platform form, and the top-level url and signature
  // are then ignored. Otherwise the document itself is the single entry.
  if (auto it = doc.find("platforms"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(std::string("le champ `platforms` n'est pas un objet"));
    std::map<std::string, PackageEntry> platforms;
    // Every platform entry is checked, even ones this machine never picks, so one malformed entry
    // rejects the whole release.
    for (const auto& [key, value] : it->items()) {
      const std::string where = " de la plateforme " + shown_value(key);
      if (!value.is_object())
        return std::unexpected("la plateforme " + shown_value(key) + " n'est pas un objet");
      auto entry = read_entry(value, where);
      if (!entry) return std::unexpected(entry.error());
      platforms.emplace(key, std::move(*entry));
    }
    out.platforms = std::move(platforms);
  } else {
    auto entry = read_entry(doc);
    if (!entry) return std::unexpected(entry.error());
    out.package = std::move(*entry);
  }
  return out;
}

std::expected<Package, std::string> choose_package(const ReleaseDescription& release, std::string_view target,
                                                   std::string_view arch,
                                                   std::optional<std::string_view> kind) {
  // Without platforms the top-level entry is used even when its url or signature is missing. Those
  // cases fail below.
  const PackageEntry* entry = &release.package;
  if (release.platforms) {
    std::vector<std::string> keys;
    std::string base = std::string(target) + "-" + std::string(arch);
    // The most specific key is tried first. With target linux, arch x86_64 and kind k, the lookup
    // tries "linux-x86_64-k", then "linux-x86_64".
    if (kind) keys.push_back(base + "-" + std::string(*kind));
    keys.push_back(base);
    entry = nullptr;
    for (const auto& key : keys) {
      if (auto it = release.platforms->find(key); it != release.platforms->end()) {
        entry = &it->second;
        break;
      }
    }
    if (!entry) {
      // The message depends on whether a kind was given: it names the one key, or lists every
      // fallback, such as ["linux-x86_64-k", "linux-x86_64"].
      if (keys.size() == 1)
        return std::unexpected("the platform `" + keys[0] +
                               "` was not found in the response `platforms` object");
      std::string list = "[";
      for (std::size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
      list += "]";
      return std::unexpected("None of the fallback platforms `" + list +
                             "` were found in the response `platforms` object");
    }
  }
  if (!entry->url) return std::unexpected(std::string("the `url` field was not set on the updater response"));
  if (!entry->signature)
    return std::unexpected(std::string("the `signature` field was not set on the updater response"));
  // The url is parsed only for the chosen entry, so an unparsable url under another platform does
  // not fail this machine's update.
  auto url = url::Url::parse(*entry->url);
  if (!url)
    return std::unexpected("le champ `url` n'est pas une adresse valide : " + shown_value(*entry->url));
  return Package{std::move(*url), *entry->signature};
}

}  // namespace update
