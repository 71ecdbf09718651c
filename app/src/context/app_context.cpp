#include "context/app_context.h"

#include <new>

namespace context {

AppContext build_generated_context(AssetTable assets, std::vector<std::string> page_api_scripts,
                                   const DefaultIconLoader& load_icon, const IconImagesLoader& load_images) {
  AppContext ctx;
  ctx.config = embedded_config();
  ctx.assets = assets;
  if (load_icon) {
    try {
      ctx.default_window_icon = load_icon();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // A missing or unreadable icon only leaves the windows without one.
    }
  }
  if (load_images) {
    try {
      ctx.window_icon_images = load_images();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // Likewise: the default window icon then stands alone.
    }
  }
  ctx.package_info = package_identity();
  ctx.permissions = build_permission_data();
  ctx.page_api_scripts = std::move(page_api_scripts);
  return ctx;
}

}  // namespace context
