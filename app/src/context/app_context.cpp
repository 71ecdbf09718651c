#include "context/app_context.h"

#include <new>

namespace context {

AppContext build_generated_context(AssetTable assets, std::vector<std::string> page_api_scripts,
                                   const DefaultIconLoader& load_icon, const IconImagesLoader& load_images) {
  AppContext ctx;
  ctx.config = embedded_config();
  ctx.assets = assets;
  if (load_images) {
    try {
      ctx.window_icon_images = load_images();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // A missing or unreadable icon group leaves the default window icon.
    }
  }
  // The default window icon stands in for the group only; a start with the
  // group's sizes has no use for it.
  if (load_icon && ctx.window_icon_images.empty()) {
    try {
      ctx.default_window_icon = load_icon();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // A missing or unreadable icon only leaves the windows without one.
    }
  }
  ctx.package_info = package_identity();
  ctx.permissions = build_permission_data();
  ctx.page_api_scripts = std::move(page_api_scripts);
  return ctx;
}

}  // namespace context
