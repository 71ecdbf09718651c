#include "shell/platform_script.h"

#include "module/module.h"
#include "shell/downloads.h"
#include "shell/navigation.h"

namespace shell {

std::string shell_init_script(std::string_view toolbar_js) {
  std::string script = "window.ORVADesktopShell=Object.freeze({version:";
  script += json_string_literal(module::SHELL_VERSION);
  script += ",os:";
  script += json_string_literal(PLATFORM_OS);
  script += ",settingsRoute:";
  script += json_string_literal(SETTINGS_ROUTE);
  script += "});\n";
  script += toolbar_js;
  return script;
}

}  // namespace shell
