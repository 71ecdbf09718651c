// Starting another program.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace host {

// Starts `program` (looked up in PATH when it holds no "/") with each argument
// passed whole, detached: never waited for, never left as a zombie.
std::expected<void, std::string> spawn_program(const std::string& program,
                                               const std::vector<std::string>& args);

}  // namespace host
