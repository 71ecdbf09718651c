// Versions of releases, in the semantic-version form and order that the
// package identity uses.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "context/semantic_version.h"

namespace update {

using Version = context::SemanticVersion;

// Parses the version of a release as a service announces it: any leading "v"
// characters are dropped first.
std::expected<Version, std::string> parse_release_version(std::string_view text);

// The version that a signature's trusted comment names, if any: its first
// word that is a semantic version, as in "orva-meralt 1.2.0 linux". Words are
// separated by white space, ':' and '='; a word may have leading "v"
// characters and be wrapped in brackets, quotes or closing punctuation
// ("(v1.2.0),"). A version inside a longer word (a file name such as
// "orva-meralt-1.2.0.run") is not a word of its own and names nothing.
std::optional<Version> version_in_comment(std::string_view trusted_comment);

// A package's signature stands for the release it is offered as: when the
// trusted comment names a version, it must be the release's (in version
// order, so build metadata plays no part). The error says, in French, which
// versions differ. A comment that names no version is no objection.
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      const Version& release);

}  // namespace update
