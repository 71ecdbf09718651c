#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/detail.h"

namespace {

namespace fs = std::filesystem;

constexpr char IDENTIFIER[] = "org.orva.meralt.desktop";

// Sets an environment variable for the life of the object, or removes it
// (nullopt), and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class RuntimeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orva-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }

  fs::path root_;
};

// The session's runtime folder is used as it is.
TEST_F(RuntimeDir, TheSessionFolderFirst) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", (root_ / "run").string());
  EXPECT_EQ(host::detail::runtime_dir(IDENTIFIER).value_or("?"), (root_ / "run").string());
}

// Without one, a private folder named after the identifier in the user's
// cache folder, made with the cache folder itself when missing; a relative
// XDG_CACHE_HOME is ignored, as the XDG rules say.
TEST_F(RuntimeDir, APrivateFolderInTheCacheFolder) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv home("HOME", root_.string());
  for (const auto& [cache, expected] : {
           std::pair<std::optional<std::string>, fs::path>{(root_ / "cache").string(), root_ / "cache" / IDENTIFIER},
           {std::nullopt, root_ / ".cache" / IDENTIFIER},
           {"relative/cache", root_ / ".cache" / IDENTIFIER},
       }) {
    ScopedEnv xdg("XDG_CACHE_HOME", cache);
    auto dir = host::detail::runtime_dir(IDENTIFIER);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, expected.string());
    EXPECT_EQ(mode(expected), 0700u);
    EXPECT_TRUE(fs::is_directory(expected));
  }
  // Empty: the runtime folder is not taken from an empty variable either.
  ScopedEnv empty("XDG_RUNTIME_DIR", "");
  ScopedEnv xdg("XDG_CACHE_HOME", std::nullopt);
  EXPECT_EQ(host::detail::runtime_dir(IDENTIFIER).value_or("?"), (root_ / ".cache" / IDENTIFIER).string());
}

// A folder of the user that others may enter is made private; anything that
// is not a folder of the user is refused with a sentence that names it.
TEST_F(RuntimeDir, OnlyAFolderOfTheUser) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv cache("XDG_CACHE_HOME", root_.string());
  const fs::path dir = root_ / IDENTIFIER;

  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_TRUE(host::detail::runtime_dir(IDENTIFIER));
  EXPECT_EQ(mode(dir), 0700u);
  fs::remove(dir);

  const std::string refused = dir.string() + " n’est pas un dossier de cet utilisateur";
  fs::create_directory(root_ / "ailleurs");
  fs::create_directory_symlink(root_ / "ailleurs", dir);
  EXPECT_EQ(host::detail::runtime_dir(IDENTIFIER).error(), refused);
  fs::remove(dir);

  std::ofstream(dir.string()) << "x";
  EXPECT_EQ(host::detail::runtime_dir(IDENTIFIER).error(), refused);
  fs::remove(dir);

  // Another account's folder (only root can make one here).
  if (::getuid() == 0) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.c_str(), 12345, 12345), 0);
    EXPECT_EQ(host::detail::runtime_dir(IDENTIFIER).error(), refused);
    EXPECT_EQ(mode(dir), 0700u);
  }
}

// A folder that cannot be made: a sentence for the user that names it.
TEST_F(RuntimeDir, AFolderThatCannotBeMadeIsNamed) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv cache("XDG_CACHE_HOME", (root_ / "missing" / "cache").string());
  auto dir = host::detail::runtime_dir(IDENTIFIER);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().rfind("impossible de créer " + (root_ / "missing" / "cache" / IDENTIFIER).string() + " : ", 0),
            0u)
      << dir.error();
}

}  // namespace
