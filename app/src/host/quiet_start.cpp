// What the process settles before the toolkit starts, so that a user sees only
// the application's own lines: the web engine's start-up report (its GL set-up
// and switches) stays off unless the user's logging rules turn it on, and the
// toolkit is given the runtime folder the application uses anyway.
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <cerrno>
#include <cstdlib>

#include "host/detail.h"

namespace host::detail {

std::expected<std::string, std::string> runtime_dir(const std::string& identifier) {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && r[0] == '/') return std::string(r);
  std::string dir = "/tmp/" + identifier + "-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected("impossible de créer " + dir);
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return std::unexpected(dir + " n’est pas un dossier privé de cet utilisateur");
  return dir;
}

void quiet_start(const std::string& identifier) {
  // Rules given in QT_LOGGING_RULES still come after this one.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  if (identifier.empty()) return;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && r[0] == '/') return;
  // Without a runtime folder the toolkit warns and picks one of its own.
  if (auto dir = runtime_dir(identifier)) ::setenv("XDG_RUNTIME_DIR", dir->c_str(), 1);
}

}  // namespace host::detail
