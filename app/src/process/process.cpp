/*
 * Starts other programs with posix_spawnp through one shared helper. The helper builds the
 * argument vector with the program's own name first, resets the child's signal mask and
 * dispositions, and closes every descriptor from 3 up. The detached path gives the child a new
 * process group and reaps it on a detached thread. The waited path gives the child a new session
 * with standard input from /dev/null, then blocks in waitpid and decodes the raw status into an
 * exit code or a signal number.
 */
#include "process/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace process {
namespace {

enum class Mode { detached, waited };

// How often, and how long apart, a program file that is busy being written is
// tried again.
constexpr int BUSY_ATTEMPTS = 50;
constexpr auto BUSY_PAUSE = std::chrono::milliseconds(10);

std::expected<pid_t, Failure> start(const std::string& program, const std::vector<std::string>& args,
                                    Mode mode) {
  // The strings in `owned` keep the pointers stored in argv valid until posix_spawnp returns, and
  // argv must end with a null pointer.
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // The child gets an empty signal mask and the default disposition for every signal, so none of
  // this process's blocked or ignored signals carry over.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (mode == Mode::detached) {
    // Process group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  } else {
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&attr, flags);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (mode == Mode::waited) posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  // Only descriptors 0, 1 and 2 reach the child, with descriptor 0 already replaced by /dev/null
  // in waited mode.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);

  pid_t pid = 0;
  int rc = 0;
  // ETXTBSY is retried: attempts 0 to 50 make 51 tries with 50 pauses of 10 ms, about half a
  // second. Any other result, success included, ends the loop at once.
  for (int attempt = 0;; ++attempt) {
    rc = posix_spawnp(&pid, program.c_str(), &files, &attr, argv.data(), environ);
    if (rc != ETXTBSY || attempt == BUSY_ATTEMPTS) break;
    std::this_thread::sleep_for(BUSY_PAUSE);
  }
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(Failure{Failure::Stage::start, rc});
  return pid;
}

// Waits for the child to end; its raw status, or the error of the wait.
std::expected<int, int> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    // A wait cut short by a signal (EINTR) is simply started again; any other error is returned
    // with its errno.
    if (waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return std::unexpected(errno);
  }
}

}  // namespace

std::expected<void, Failure> start_detached(const std::string& program,
                                            const std::vector<std::string>& args) {
  auto pid = start(program, args, Mode::detached);
  if (!pid) return std::unexpected(pid.error());
  // Reaps the child whenever it ends, without waiting for it here.
  std::thread([pid = *pid] { (void)wait_for(pid); }).detach();
  return {};
}

std::expected<Exit, Failure> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  auto pid = start(program, args, Mode::waited);
  if (!pid) return std::unexpected(pid.error());
  auto status = wait_for(*pid);
  if (!status) return std::unexpected(Failure{Failure::Stage::wait, status.error()});
  if (WIFSIGNALED(*status)) return Exit{Exit::Kind::signalled, WTERMSIG(*status)};
  return Exit{Exit::Kind::exited, WEXITSTATUS(*status)};
}

}  // namespace process
