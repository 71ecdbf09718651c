/*
 * Builds the script injected into each platform window: a frozen ORVADesktopShell object whose
 * values go through json_string, followed by the toolbar bytes unchanged.
 */
#include "shell/platform_script.h"

#include "module/module.h"
#include "shell/navigation.h"
#include "text/json_string.h"

namespace shell {

std::string shell_init_script(std::string_view toolbar_js) {
  std::string script = "window.ORVADesktopShell=Object.freeze({version:";
  script += text::json_string(module::SHELL_VERSION);
  script += ",os:";
  script += text::json_string(PLATFORM_OS);
  script += ",settingsRoute:";
  script += text::json_string(SETTINGS_ROUTE);
  script += "});\n";
  script += toolbar_js;
  return script;
}

}  // namespace shell
