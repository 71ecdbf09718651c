#include "context/app_context.h"

#include <new>

namespace context {

AppContext build_generated_context(AssetTable assets, std::vector<std::string> page_api_scripts,
                                   const DefaultIconLoader& load_icon) {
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
  ctx.package_info = package_identity();
  ctx.permissions = build_permission_data();
  ctx.page_api_scripts = std::move(page_api_scripts);
  return ctx;
}

}  // namespace context
