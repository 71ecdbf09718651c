// Versions of releases, in the semantic-version form and order that the
// package identity uses.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "context/semantic_version.h"

namespace update {

using Version = context::SemanticVersion;

// Parses the version of a release as a service announces it: any leading "v"
// characters are dropped first.
std::expected<Version, std::string> parse_release_version(std::string_view text);

}  // namespace update
