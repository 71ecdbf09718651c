// Reading JSON as a stream of events, for readers that keep only what they
// need of a text of any size and nest without native stack.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace text {

// A reader of the parser's events that stops at the first syntax error and
// ends an object and an array alike.
class JsonEventReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 protected:
  // The end of the innermost object or array; false stops the reading.
  virtual bool close() = 0;
};

}  // namespace text
