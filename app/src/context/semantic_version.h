// Semantic versions (major.minor.patch, optional pre-release and build parts)
// and their precedence order: the package version of this program and the
// versions that the update service announces.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace context {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build identifiers

  // "major.minor.patch[-pre][+build]".
  std::string to_string() const;

  // Precedence order: build identifiers are ignored; a pre-release sorts below
  // its release; pre-release identifiers compare numerically when both are
  // numeric, else as ASCII text, numeric below alphanumeric, and a shorter list
  // below a longer one that starts with it.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// Parses a strict semantic version. The error text says what is wrong.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace context
