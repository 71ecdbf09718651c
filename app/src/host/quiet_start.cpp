// What the process settles before the toolkit starts, so that a user sees only
// the application's own lines: the web engine's start-up report (its GL set-up
// and switches) stays off unless the user's logging rules turn it on, and the
// toolkit is given the runtime folder the application uses anyway.
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/atomic_file.h"
#include "host/detail.h"

namespace host::detail {

namespace {

// Makes the folder when it is missing; a folder already there is kept.
bool make_folder(const std::string& dir) { return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST; }

}  // namespace

std::expected<std::string, std::string> runtime_dir(const std::string& identifier) {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && r[0] == '/') return std::string(r);
  // No runtime folder (su, some remote sessions): a folder of our own in the
  // user's cache folder, where no other account can make one first, rather
  // than a shared folder such as /tmp.
  auto cache = xdg_dir("XDG_CACHE_HOME", ".cache");
  if (!cache)
    return std::unexpected(
        std::string("aucun dossier personnel n’est connu pour cet utilisateur : définissez HOME ou XDG_RUNTIME_DIR"));
  const std::string dir = *cache + "/" + identifier;
  if (!make_folder(*cache) || !make_folder(dir))
    return std::unexpected("impossible de créer " + dir + " : " + files::system_reason(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return std::unexpected(dir + " n’est pas un dossier de cet utilisateur");
  // The folder is the user's own: only the user may enter it.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected("impossible de réserver " + dir + " à cet utilisateur : " + files::system_reason(errno));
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
