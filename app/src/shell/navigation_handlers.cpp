/*
 * Carries out the navigation policy on the running application. navigation_decision or
 * new_window_decision classifies each request. Any effect that leaves the page goes through
 * when_admitted, which steps through next_step and asks the window questions asynchronously until
 * the answer is go or drop. Each answer comes back in a callback that calls when_admitted again
 * with one more fact known, so the window handle, the address and the action travel through every
 * callback. The allow flag returned to the engine comes from the policy alone, whatever the
 * admission later decides.
 */
#include "shell/navigation_handlers.h"

#include <functional>
#include <optional>
#include <utility>

#include "shell/navigation.h"
#include "shell/page_limits.h"
#include "shell/platform.h"
#include "shell/update_hooks.h"

namespace shell {
namespace {

void carry_out(host::AppHandle& app, NavigationEffect effect, const url::Url& address,
               const url::Origin& platform_origin) {
  // This runs an effect with no admission check of its own; a caller that needs the check wraps
  // this call in when_admitted.
  switch (effect) {
    case NavigationEffect::none:
      break;
    case NavigationEffect::show_launcher_drawer:
      show_launcher(app, true);
      break;
    case NavigationEffect::spawn_update_install:
      // Only on the user's own input: on_update_install_route.
      break;
    case NavigationEffect::open_external:
      open_external(app, address);
      break;
    case NavigationEffect::spawn_popup:
      spawn_popup(app, address, platform_origin);
      break;
  }
}

// Asks the window what the request needs, one step after the other, and runs
// `action` when it may reach the desktop. The window's answers about the
// page's own documents and about the user's gesture come later, on the main
// thread.
void when_admitted(host::Window window, DesktopRequest request, url::Url address, std::optional<bool> by_page,
                   std::optional<bool> user, std::function<void()> action) {
  // Each call settles one question. For example, a frame navigation starts with both facts unknown
  // and gets ask_page. If the window answers false, the next call gets ask_user, and the taken
  // gesture then decides go or drop.
  switch (next_step(request, by_page, user)) {
    case NextStep::go:
      action();
      return;
    // A dropped request ends silently, and `action` is never called.
    case NextStep::drop:
      return;
    case NextStep::ask_page: {
      // The copy is needed because the same call moves `address` into the callback, and C++ does
      // not fix the order in which the two arguments are evaluated.
      const url::Url asked = address;
      (void)window.ask_requested_by_page(
          asked, [window, request, address = std::move(address), user, action = std::move(action)](
                     bool answer) { when_admitted(window, request, address, answer, user, action); });
      return;
    }
    case NextStep::ask_user: {
      (void)window.take_frame_gesture(
          [window, request, address = std::move(address), by_page, action = std::move(action)](bool answer) {
            when_admitted(window, request, address, by_page, answer, action);
          });
      return;
    }
    // Only the update installation reaches this step. The gesture is taken in the page's own
    // documents, not in a frame of another origin.
    case NextStep::ask_user_in_page: {
      (void)window.take_page_gesture(
          [window, request, address = std::move(address), by_page, action = std::move(action)](bool answer) {
            when_admitted(window, request, address, by_page, answer, action);
          });
      return;
    }
  }
}

}  // namespace

void on_update_install_route(host::AppHandle& app, const std::string& label,
                             const host::NavigationRequest& request) {
  // A subframe navigation to the install route is ignored, so only the top frame can start the
  // installation.
  if (!request.main_frame) return;
  auto window = app.get_window(label);
  if (!window) return;
  // Both facts start unknown, so next_step asks the page first and then takes the gesture in the
  // page.
  DesktopRequest asked;
  asked.kind = RequestKind::update_install;
  asked.user_gesture = request.user_gesture;
  when_admitted(*window, asked, request.address, std::nullopt, std::nullopt,
                [app]() mutable { spawn_update_install(app); });
}

bool on_platform_navigation(host::AppHandle& app, const std::string& label,
                            const host::NavigationRequest& request, const url::Origin& platform_origin) {
  const NavigationDecision decision = navigation_decision(request.address, platform_origin);
  // This path hands off the whole request and returns the policy's allow, which is false here, so
  // the route itself never loads.
  if (decision.effect == NavigationEffect::spawn_update_install) {
    on_update_install_route(app, label, request);
    return decision.allow;
  }
  // The remaining effects (none, or the launcher drawer) run at once without admission.
  if (decision.effect != NavigationEffect::open_external) {
    carry_out(app, decision.effect, request.address, platform_origin);
    return decision.allow;
  }
  auto window = app.get_window(label);
  // With no window of that label, the external open is skipped.
  if (!window) return decision.allow;
  DesktopRequest asked;
  // Main-frame requests count as top navigations, so a server redirect goes without any question.
  // Subframe requests always need either the page or the user.
  asked.kind = request.main_frame ? RequestKind::top_navigation : RequestKind::frame_navigation;
  asked.redirect = request.redirect;
  when_admitted(*window, asked, request.address, std::nullopt, std::nullopt,
                [app, address = request.address]() mutable { open_external(app, address); });
  return decision.allow;
}

void on_platform_new_window(host::AppHandle& app, host::Window& window, const host::NewWindowRequest& request,
                            const url::Origin& platform_origin) {
  const NavigationDecision decision = new_window_decision(request.address, platform_origin);
  // The engine's own window is refused whatever happens. The pop-up or the default handler runs
  // only after admission, and user_choice lets a choice made in the context menu go straight
  // through.
  DesktopRequest asked;
  asked.kind = RequestKind::new_window;
  asked.user_gesture = request.user_gesture;
  asked.user_choice = request.user_choice;
  when_admitted(window, asked, request.address, std::nullopt, std::nullopt,
                [app, effect = decision.effect, address = request.address, platform_origin]() mutable {
                  carry_out(app, effect, address, platform_origin);
                });
}

}  // namespace shell
