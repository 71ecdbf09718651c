// Who may ask the user for something from a platform window: a permission
// (microphone, camera, notifications, …) or a sign-in.
#pragma once

#include "url/url.h"

namespace shell {

// Only the platform's own pages may ask: a frame of another origin (and an
// opaque origin) is refused without a prompt. The launcher admits nobody.
bool may_ask_user(const url::Origin& requester, const url::Origin& platform_origin);

}  // namespace shell
