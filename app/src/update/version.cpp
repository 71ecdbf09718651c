#include "update/version.h"

namespace update {

std::expected<Version, std::string> parse_release_version(std::string_view text) {
  std::size_t skip = 0;
  while (skip < text.size() && text[skip] == 'v') ++skip;
  return context::parse_semantic_version(text.substr(skip));
}

}  // namespace update
