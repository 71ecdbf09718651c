#include "shell/navigation_handlers.h"

#include "shell/navigation.h"
#include "shell/platform.h"
#include "shell/update_hooks.h"

namespace shell {
namespace {

void carry_out(host::AppHandle& app, NavigationEffect effect, const url::Url& address,
               const url::Origin& platform_origin) {
  switch (effect) {
    case NavigationEffect::none:
      break;
    case NavigationEffect::show_launcher_drawer:
      show_launcher(app, true);
      break;
    case NavigationEffect::spawn_update_install:
      spawn_update_install(app);
      break;
    case NavigationEffect::open_external:
      open_external(app, address);
      break;
    case NavigationEffect::spawn_popup:
      spawn_popup(app, address, platform_origin);
      break;
  }
}

}  // namespace

bool on_platform_navigation(host::AppHandle& app, const url::Url& address,
                            const url::Origin& platform_origin) {
  const NavigationDecision decision = navigation_decision(address, platform_origin);
  carry_out(app, decision.effect, address, platform_origin);
  return decision.allow;
}

void on_platform_new_window(host::AppHandle& app, const url::Url& address,
                            const url::Origin& platform_origin) {
  const NavigationDecision decision = new_window_decision(address, platform_origin);
  carry_out(app, decision.effect, address, platform_origin);
}

}  // namespace shell
