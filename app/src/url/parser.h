// The basic URL parser.
#pragma once

#include <optional>
#include <string_view>

#include "url/url.h"

namespace url::detail {

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Parses input against base into a fresh record. Nothing on failure.
std::optional<Url::Record> basic_parse(std::string_view input, const Url::Record* base);

// Runs the parser on an existing record from the given state (as the
// component setters do). False on failure, in which case the record may have
// been partly changed.
bool parse_with_override(std::string_view input, Url::Record& record, State state_override);

}  // namespace url::detail
