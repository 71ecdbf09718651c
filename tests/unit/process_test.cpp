// Starting programs: what the started program gets, and how its end is told.
#include "process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path = fs::temp_directory_path() / ("process-test-" + std::to_string(getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
};

// A descriptor of this process that is not closed on exec.
struct HeldFile {
  int fd;
  explicit HeldFile(const fs::path& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT, 0600)) {}
  ~HeldFile() { ::close(fd); }
};

std::expected<process::Exit, process::Failure> sh(const std::string& script,
                                                  std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"-c", script, "sh"});
  return process::run_and_wait("sh", args);
}

// How a run ended, as a test reads it: "exit 3", "signal 15", "start: <error>"
// or "wait: <error>".
std::string told(const std::expected<process::Exit, process::Failure>& r) {
  if (!r)
    return (r.error().stage == process::Failure::Stage::start ? "start: " : "wait: ") +
           std::string(std::strerror(r.error().error));
  return (r->kind == process::Exit::Kind::exited ? "exit " : "signal ") + std::to_string(r->value);
}

const std::string no_such_file = "start: " + std::string(std::strerror(ENOENT));

TEST(Process, RunToItsEnd) {
  Folder dir;
  const fs::path script = dir.path / "script";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fputs("no #! line here\n", f);
    std::fclose(f);
    fs::permissions(script, fs::perms::owner_all);
  }
  const struct {
    const char* what;
    std::expected<process::Exit, process::Failure> got;
    std::string expected;
  } cases[] = {
      {"exit 0", sh("exit 0"), "exit 0"},
      {"exit 3", sh("exit 3"), "exit 3"},
      {"killed", sh("kill -TERM $$"), "signal " + std::to_string(SIGTERM)},
      // Its own session, nothing to read.
      {"session", sh("set -- $(cat /proc/$$/stat); [ \"$6\" = \"$$\" ]"), "exit 0"},
      {"input", sh("[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ]"), "exit 0"},
      {"not a program", process::run_and_wait(script, {}), "start: " + std::string(std::strerror(ENOEXEC))},
      {"no such program", process::run_and_wait(dir.path / "none", {}), no_such_file},
  };
  for (const auto& c : cases) EXPECT_EQ(told(c.got), c.expected) << c.what;
}

// Arguments reach the program whole, and none of this process's descriptors
// but the standard streams; a detached program is in a process group of its
// own.
TEST(Process, ArgumentsAndDescriptors) {
  Folder dir;
  HeldFile held(dir.path / "held");
  ASSERT_GE(held.fd, 3);
  const std::string odd = "it's here; $HOME *";
  const std::string check = "[ ! -e /proc/$$/fd/$1 ] && [ $# -eq 3 ] && [ \"$2\" = \"$3\" ]";
  EXPECT_EQ(told(sh(check, {std::to_string(held.fd), odd, odd})), "exit 0");

  const std::string marker = (dir.path / odd).string();
  auto started = process::start_detached(
      "sh", {"-c",
             "set -- \"$@\" $(cat /proc/$$/stat); if [ ! -e /proc/$$/fd/$1 ] && [ \"$7\" = \"$$\" ]; then "
             "touch \"$2.ok\"; else touch \"$2.wrong\"; fi",
             "sh", std::to_string(held.fd), marker});
  ASSERT_TRUE(started);
  for (int i = 0; i < 100 && !fs::exists(marker + ".ok") && !fs::exists(marker + ".wrong"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(marker + ".ok"));
  EXPECT_FALSE(fs::exists(marker + ".wrong"));
  auto missing = process::start_detached(dir.path / "none", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (process::Failure{process::Failure::Stage::start, ENOENT}));
}

}  // namespace
