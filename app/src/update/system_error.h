// The system's error numbers as the updater tells them to the user, in French.
#pragma once

#include <string>

namespace update {

// A short French description of an error number (errno); a number without
// one is given as "erreur système <n>".
std::string system_error_text(int error);

}  // namespace update
