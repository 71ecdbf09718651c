// The release description that the update service answers a check with, and
// the choice of the package for this platform.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "update/version.h"
#include "url/url.h"

namespace update {

// A package address and its signature (Base64 of a Minisign signature file),
// as the description gives them; either may be missing.
struct PackageEntry {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct ReleaseDescription {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, checked
  // Present: the package is chosen by platform key. Absent: `package` holds
  // the one package of the release.
  std::optional<std::map<std::string, PackageEntry>> platforms;
  PackageEntry package;
};

struct Package {
  url::Url url;
  std::string signature;
};

// Reads the body of a check answer. Fails when it is not JSON, not an object,
// lacks the version, or holds a value of the wrong type or form; the errors
// are French, but for the `pub_date` message's fixed beginning.
std::expected<ReleaseDescription, std::string> parse_release(std::string_view body);

// Picks the package: the platform key "<target>-<arch>-<kind>" (when the kind
// is known), then "<target>-<arch>"; or the top-level `url` and `signature`.
std::expected<Package, std::string> choose_package(const ReleaseDescription& release, std::string_view target,
                                                   std::string_view arch,
                                                   std::optional<std::string_view> kind = std::nullopt);

// Checks an RFC 3339 date-time ("2024-05-01T12:30:00Z", "…+02:00"); the error
// says in French what is wrong.
std::expected<void, std::string> check_rfc3339(std::string_view text);

}  // namespace update
