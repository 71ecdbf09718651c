#include "files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace files {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Closes the descriptor when it goes out of scope, unless taken back.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and says whether the close itself succeeded.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sync(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Makes a rename in `folder` durable. File systems that cannot flush a folder
// say so with EINVAL; the rename has then been made as durable as they allow.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::unexpected(last_error());
  if (!sync(dir.get()) && errno != EINVAL) return std::unexpected(last_error());
  return {};
}

// The new content is in place once the rename is done; a folder that cannot
// be flushed (one the user may write but not read) only leaves the new name
// less sure to survive a power cut. Said once per folder on the standard
// error, so that repeated saves do not fill it.
void report_unflushed_folder(const std::filesystem::path& target, std::error_code error) {
  static std::mutex mutex;
  static std::set<std::filesystem::path> reported;
  const std::filesystem::path folder = target.parent_path();
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(folder).second) return;
  }
  std::fprintf(stderr, "%s enregistré, mais son dossier n’a pas pu être écrit sur le disque : %s\n",
               target.c_str(), system_reason(error.value()).c_str());
  std::fflush(stderr);
}

}  // namespace

std::string system_reason(int code) {
  switch (code) {
    case EACCES:
      return "accès refusé";
    case EPERM:
      return "opération non permise";
    case ENOENT:
      return "fichier ou dossier introuvable";
    case ENOTDIR:
      return "un élément du chemin n’est pas un dossier";
    case EISDIR:
      return "c’est un dossier";
    case EEXIST:
      return "le fichier existe déjà";
    case ENOSPC:
      return "plus de place sur le disque";
    case EDQUOT:
      return "quota de disque dépassé";
    case EROFS:
      return "système de fichiers en lecture seule";
    case EIO:
      return "erreur d’entrée-sortie";
    case EMFILE:
    case ENFILE:
      return "trop de fichiers ouverts";
    case ENAMETOOLONG:
      return "nom trop long";
    case EADDRINUSE:
      return "adresse déjà utilisée";
    case ECONNREFUSED:
      return "connexion refusée";
    case ETIMEDOUT:
      return "délai dépassé";
    case ENOMEM:
      return "mémoire insuffisante";
    default:
      return "erreur système " + std::to_string(code);
  }
}

std::filesystem::path temporary_path(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  return tmp;
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view bytes) {
  const std::filesystem::path tmp = temporary_path(target);
  {
    Descriptor file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!file.valid()) return std::unexpected(last_error());
    if (!write_all(file.get(), bytes) || !sync(file.get())) return std::unexpected(last_error());
    if (!file.close()) return std::unexpected(last_error());
  }
  if (std::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
  if (auto flushed = sync_folder(target.parent_path()); !flushed)
    report_unflushed_folder(target, flushed.error());
  return {};
}

std::expected<bool, std::error_code> replace_file_if_changed(const std::filesystem::path& target,
                                                             std::string_view bytes) {
  if (auto current = read_file(target); current && *current == bytes) return false;
  if (auto written = replace_file(target, bytes); !written) return std::unexpected(written.error());
  return true;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace files
