// The navigation and new-window handlers of the platform windows: the policy
// of navigation.h carried out on the running application, within what
// page_limits.h lets a page set off on the desktop.
#pragma once

#include <string>

#include "host/app.h"
#include "host/window.h"
#include "url/url.h"

namespace shell {

// A navigation request of the platform window `label` whose platform origin
// is `platform_origin`: true lets the page go there. The launcher, the update
// installation or the default handler are started as the policy asks; the
// default handler only for a request the page's own documents made, a
// server's redirect, or a fresh gesture of the user (page_limits.h).
bool on_platform_navigation(host::AppHandle& app, const std::string& label,
                            const host::NavigationRequest& request, const url::Origin& platform_origin);

// A new-window request of a platform window: a pop-up for an allowed path of
// the platform origin, else the default handler, when the frame that asked
// had a fresh gesture or is the page's own. The engine's own window is always
// refused.
void on_platform_new_window(host::AppHandle& app, host::Window& window, const host::NewWindowRequest& request,
                            const url::Origin& platform_origin);

}  // namespace shell
