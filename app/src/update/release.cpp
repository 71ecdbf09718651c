#include "update/release.h"

#include <nlohmann/json.hpp>

namespace update {
namespace {

using nlohmann::json;

// Reads `key` of obj as an optional text; null counts as absent.
std::expected<std::optional<std::string>, std::string> optional_text(const json& obj, const char* key,
                                                                     std::string_view where = {}) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string())
    return std::unexpected("invalid type for `" + std::string(key) + "`" + std::string(where) +
                           ": expected a text");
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
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::expected<void, std::string> check_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year)) return std::unexpected(std::string("the year must be four digits"));
  if (s.size() <= 4 || s[4] != '-') return std::unexpected(std::string("expected '-' after the year"));
  if (!digits(s, 5, 2, month) || month < 1 || month > 12)
    return std::unexpected(std::string("the month must be two digits from 01 to 12"));
  if (s.size() <= 7 || s[7] != '-') return std::unexpected(std::string("expected '-' after the month"));
  if (!digits(s, 8, 2, day) || day < 1 || day > days_in_month(year, month))
    return std::unexpected(std::string("the day must be two digits naming a day of the month"));
  if (s.size() <= 10 || (s[10] != 'T' && s[10] != 't'))
    return std::unexpected(std::string("expected 'T' between the date and the time"));
  if (!digits(s, 11, 2, hour) || hour > 23)
    return std::unexpected(std::string("the hour must be two digits from 00 to 23"));
  if (s.size() <= 13 || s[13] != ':') return std::unexpected(std::string("expected ':' after the hour"));
  if (!digits(s, 14, 2, minute) || minute > 59)
    return std::unexpected(std::string("the minute must be two digits from 00 to 59"));
  if (s.size() <= 16 || s[16] != ':') return std::unexpected(std::string("expected ':' after the minute"));
  // 60 is a leap second.
  if (!digits(s, 17, 2, second) || second > 60)
    return std::unexpected(std::string("the second must be two digits from 00 to 60"));
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::unexpected(std::string("expected digits after the decimal point"));
  }
  if (pos >= s.size()) return std::unexpected(std::string("missing time zone offset ('Z' or ±hh:mm)"));
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || oh > 23 || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || om > 59)
      return std::unexpected(std::string("the time zone offset must be ±hh:mm"));
    pos += 6;
  } else {
    return std::unexpected(std::string("missing time zone offset ('Z' or ±hh:mm)"));
  }
  if (pos != s.size()) return std::unexpected(std::string("unexpected text after the date and time"));
  return {};
}

std::expected<ReleaseDescription, std::string> parse_release(std::string_view body) {
  // The reader takes a NUL byte for the end of the text, so anything after one
  // would go unseen; JSON text holds no raw NUL.
  if (auto nul = body.find('\0'); nul != std::string_view::npos)
    return std::unexpected("the release JSON could not be read: a NUL byte at byte " +
                           std::to_string(nul + 1));
  json doc;
  try {
    doc = json::parse(body);
  } catch (const json::exception& e) {
    std::string reason = e.what();
    // Drop the library's "[json.exception.…] " prefix.
    if (auto close = reason.find("] "); !reason.empty() && reason[0] == '[' && close != std::string::npos)
      reason = reason.substr(close + 2);
    return std::unexpected("the release JSON could not be read: " + reason);
  }
  if (!doc.is_object()) return std::unexpected(std::string("the release JSON is not an object"));

  ReleaseDescription out;
  const char* version_key = doc.contains("version") ? "version" : "name";
  auto version_text = optional_text(doc, version_key);
  if (!version_text) return std::unexpected(version_text.error());
  if (!*version_text) return std::unexpected(std::string("missing field `version`"));
  auto version = parse_release_version(**version_text);
  if (!version)
    return std::unexpected("invalid value for `" + std::string(version_key) + "`: " + version.error());
  out.version = std::move(*version);

  auto notes = optional_text(doc, "notes");
  if (!notes) return std::unexpected(notes.error());
  out.notes = std::move(*notes);

  auto pub_date = optional_text(doc, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  if (*pub_date) {
    if (auto ok = check_rfc3339(**pub_date); !ok)
      return std::unexpected("invalid value for `pub_date`: " + ok.error());
  }
  out.pub_date = std::move(*pub_date);

  if (auto it = doc.find("platforms"); it != doc.end() && !it->is_null()) {
    if (!it->is_object())
      return std::unexpected(std::string("invalid type for `platforms`: expected an object"));
    std::map<std::string, PackageEntry> platforms;
    for (const auto& [key, value] : it->items()) {
      const std::string where = " of the platform `" + key + "`";
      if (!value.is_object())
        return std::unexpected("invalid type for the platform `" + key + "`: expected an object");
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
  const PackageEntry* entry = &release.package;
  if (release.platforms) {
    std::vector<std::string> keys;
    std::string base = std::string(target) + "-" + std::string(arch);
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
  auto url = url::Url::parse(*entry->url);
  if (!url) return std::unexpected("the `url` field is not a valid URL: " + *entry->url);
  return Package{std::move(*url), *entry->signature};
}

}  // namespace update
