// The navigation and new-window handlers of the platform windows: the policy
// of navigation.h carried out on the running application.
#pragma once

#include "host/app.h"
#include "url/url.h"

namespace shell {

// A navigation request of a platform window whose platform origin is
// `platform_origin`: true lets the page go there. The launcher, the update
// installation or the default handler are started as the policy asks.
bool on_platform_navigation(host::AppHandle& app, const url::Url& address,
                            const url::Origin& platform_origin);

// A new-window request of a platform window: a pop-up for an allowed path of
// the platform origin, else the default handler. The engine's own window is
// always refused.
void on_platform_new_window(host::AppHandle& app, const url::Url& address,
                            const url::Origin& platform_origin);

}  // namespace shell
