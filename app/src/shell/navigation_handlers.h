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
// server's redirect, or a fresh gesture of the user, and the installation
// only on the user's own click or key press in the page (page_limits.h).
bool on_platform_navigation(host::AppHandle& app, const std::string& label,
                            const host::NavigationRequest& request, const url::Origin& platform_origin);

// The top frame of the window `label` (a platform window or the launcher)
// goes to the update's install route, which it never loads: the
// installation of the pending update starts when the user's click or key
// press in the page's own documents made the navigation (page_limits.h),
// once per gesture. Otherwise nothing happens.
void on_update_install_route(host::AppHandle& app, const std::string& label,
                             const host::NavigationRequest& request);

// A new-window request of a platform window: a pop-up for an allowed path of
// the platform origin, else the default handler, when the frame that asked
// had a fresh gesture or is the page's own. The engine's own window is always
// refused.
void on_platform_new_window(host::AppHandle& app, host::Window& window, const host::NewWindowRequest& request,
                            const url::Origin& platform_origin);

}  // namespace shell
