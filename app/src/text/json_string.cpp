#include "text/json_string.h"

#include <nlohmann/json.hpp>

namespace text {

std::string json_string(std::string_view text) {
  // The replacing handler turns invalid UTF-8 into U+FFFD rather than throwing.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace text
