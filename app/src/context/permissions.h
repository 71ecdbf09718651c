// The permission data carried by the application context.
#pragma once

namespace context {

struct PermissionData {};

}  // namespace context
