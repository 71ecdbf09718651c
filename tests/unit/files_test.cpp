// Replacing a file whole: what is on disk after success and after each kind of
// failure, the order of the flushes around the rename, and the skipped write
// of unchanged content.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "files/atomic_file.h"

namespace {

// What the writer asked of the system, in order, while recording is on.
std::mutex g_calls_mutex;
std::vector<std::string> g_calls;
bool g_recording = false;

std::string fd_path(int fd) {
  char target[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n < 0 ? "?" : std::string(target, static_cast<std::size_t>(n));
}

void record(std::string call) {
  std::lock_guard lock(g_calls_mutex);
  if (g_recording) g_calls.push_back(std::move(call));
}

}  // namespace

// The program's own fsync and rename stand before the C library's, record the
// call and pass it on.
extern "C" int fsync(int fd) {
  record("fsync " + fd_path(fd));
  static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  record(std::string("rename ") + from + " " + to);
  static auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "files-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = fs::canonical(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static ino_t inode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }
  fs::path dir_;
};

TEST_F(AtomicFile, DataReachesTheDiskBeforeTheRenameAndTheNameAfter) {
  const fs::path target = dir_ / "desktop-settings.json";
  EXPECT_EQ(files::temporary_path(target), dir_ / "desktop-settings.json.tmp");
  {
    std::lock_guard lock(g_calls_mutex);
    g_calls.clear();
    g_recording = true;
  }
  auto result = files::replace_file(target, "{}\n");
  {
    std::lock_guard lock(g_calls_mutex);
    g_recording = false;
  }
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const std::string tmp = (dir_ / "desktop-settings.json.tmp").string();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"fsync " + tmp, "rename " + tmp + " " + target.string(),
                                               "fsync " + dir_.string()}));
  EXPECT_EQ(read(target), "{}\n");
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(AtomicFile, ReplacesWholeAndLeavesTheTargetAsItWasOnFailure) {
  const fs::path target = dir_ / "mimeapps.list";
  const fs::path tmp = files::temporary_path(target);

  // Created, then replaced by shorter and empty content, a stale leftover
  // overwritten on the way.
  ASSERT_TRUE(files::replace_file(target, std::string(100000, 'x')));
  write(tmp, "leftover of an earlier failure, longer than what comes next");
  ASSERT_TRUE(files::replace_file(target, "short"));
  EXPECT_EQ(read(target), "short");
  ASSERT_TRUE(files::replace_file(target, ""));
  EXPECT_EQ(read(target), "");
  EXPECT_FALSE(fs::exists(tmp));

  // A missing folder is not made.
  auto missing = files::replace_file(dir_ / "none" / "file", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(dir_ / "none"));

  // The temporary copy cannot be made: the target stays.
  ASSERT_TRUE(files::replace_file(target, "before"));
  fs::create_directories(tmp / "blocker");
  EXPECT_FALSE(files::replace_file(target, "after"));
  EXPECT_EQ(read(target), "before");
  fs::remove_all(tmp);

  // The rename fails: the target stays and the new content waits beside it.
  const fs::path folder_target = dir_ / "entry.desktop";
  fs::create_directories(folder_target / "blocker");
  EXPECT_FALSE(files::replace_file(folder_target, "after"));
  EXPECT_TRUE(fs::is_directory(folder_target / "blocker"));
  EXPECT_EQ(read(files::temporary_path(folder_target)), "after");
}

TEST_F(AtomicFile, UnchangedContentIsNotWrittenAgain) {
  const fs::path target = dir_ / "app.png";
  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);

  auto first = files::replace_file_if_changed(target, png);
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  const ino_t written = inode(target);

  auto again = files::replace_file_if_changed(target, png);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(inode(target), written);  // the very file, not a copy renamed over it

  auto changed = files::replace_file_if_changed(target, png + "more");
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  EXPECT_EQ(read(target), png + "more");

  // A prefix of the current content is a change too.
  auto shorter = files::replace_file_if_changed(target, png.substr(0, 4));
  ASSERT_TRUE(shorter);
  EXPECT_TRUE(*shorter);
  EXPECT_EQ(read(target), png.substr(0, 4));
}

TEST_F(AtomicFile, ReadsOnlyRegularFiles) {
  write(dir_ / "a", std::string(200000, 'a'));
  EXPECT_EQ(files::read_file(dir_ / "a"), std::string(200000, 'a'));
  EXPECT_EQ(files::read_file(dir_ / "missing"), std::nullopt);
  EXPECT_EQ(files::read_file(dir_), std::nullopt);
  // A named pipe in the file's place neither blocks nor reads as content.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(files::read_file(dir_ / "pipe"), std::nullopt);
}

}  // namespace
