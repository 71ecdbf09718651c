/*
 * Tests files::rename_without_replacing in a fresh temporary folder per test. A rename to a free
 * name moves the file; a taken name of any kind is refused with file_exists; a missing source
 * gives no_such_file_or_directory. The read and write helpers use binary streams, so the accented
 * contents compare byte for byte.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "files/rename.h"

namespace {

namespace fs = std::filesystem;

class RenameWithoutReplacing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "files-rename-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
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
  fs::path dir_;
};

TEST_F(RenameWithoutReplacing, GivesAFreeName) {
  write(dir_ / ".part", "données");
  ASSERT_TRUE(files::rename_without_replacing(dir_ / ".part", dir_ / "rapport.pdf"));
  EXPECT_EQ(read(dir_ / "rapport.pdf"), "données");
  EXPECT_FALSE(fs::exists(dir_ / ".part"));
}

// Whatever holds the name stays as it was, and so does the file to rename.
TEST_F(RenameWithoutReplacing, NeverReplaces) {
  write(dir_ / "ailleurs", "à garder");
  fs::create_directory(dir_ / "dossier");
  fs::create_symlink(dir_ / "ailleurs", dir_ / "lien");
  // A dangling symlink still holds the name, so whether the name is taken is judged without
  // following links.
  fs::create_symlink(dir_ / "absent", dir_ / "lien-vide");
  for (const char* taken : {"ailleurs", "dossier", "lien", "lien-vide"}) {
    // The source is written again each round so every case starts from the same file.
    write(dir_ / ".part", "de la page");
    const auto result = files::rename_without_replacing(dir_ / ".part", dir_ / taken);
    ASSERT_FALSE(result) << taken;
    EXPECT_EQ(result.error(), std::errc::file_exists) << taken;
    EXPECT_EQ(read(dir_ / ".part"), "de la page") << taken;
  }
  EXPECT_EQ(read(dir_ / "ailleurs"), "à garder");
  EXPECT_TRUE(fs::is_empty(dir_ / "dossier"));
  // The dangling link was not followed, since nothing was created where it points.
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

TEST_F(RenameWithoutReplacing, MissingFileFails) {
  const auto result = files::rename_without_replacing(dir_ / "absent", dir_ / "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

}  // namespace
