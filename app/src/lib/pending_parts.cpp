#include "lib/pending_parts.h"

#include "shell/platform.h"

namespace lib::pending {

}  // namespace lib::pending
