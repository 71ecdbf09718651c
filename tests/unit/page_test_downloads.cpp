#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "host/window.h"

namespace {

TEST(HostDownloads, FreeFilePath) {
  const std::set<std::filesystem::path> files = {
      "/dl/rapport.pdf", "/dl/rapport (1).pdf", "/dl/a.tar.gz", "/dl/notes",
      "/dl/.profile",    "/dl/v1.2.txt",        "/dl/x.Z",
  };
  const host::PathTaken taken = [&](const std::filesystem::path& p) { return files.contains(p); };
  const std::pair<const char*, const char*> cases[] = {
      {"/dl/free.pdf", "/dl/free.pdf"},     {"/dl/rapport.pdf", "/dl/rapport (2).pdf"},
      {"/dl/a.tar.gz", "/dl/a (1).tar.gz"}, {"/dl/notes", "/dl/notes (1)"},
      {"/dl/.profile", "/dl/.profile (1)"}, {"/dl/v1.2.txt", "/dl/v1.2 (1).txt"},
      {"/dl/x.Z", "/dl/x (1).Z"},
  };
  for (const auto& [wanted, expected] : cases)
    EXPECT_EQ(host::free_file_path(wanted, taken), expected) << wanted;
  EXPECT_EQ(host::free_file_path("/dl/rapport.pdf", {}), "/dl/rapport.pdf");
}

// A name and the engine's file in progress (the name followed by
// ".download") fit the file system's 255 bytes, numbering included: the stem
// is cut at a character boundary, the extension kept.
TEST(HostDownloads, FreeFilePathFitsTheFileSystem) {
  const auto r = [](std::size_t n) { return std::string(n, 'r'); };
  const std::string e120 = [] {
    std::string s;
    for (int i = 0; i < 120; ++i) s += "é";
    return s;
  }();
  std::set<std::filesystem::path> files = {"/dl/" + r(242) + ".pdf"};
  const host::PathTaken taken = [&](const std::filesystem::path& p) { return files.contains(p); };
  const std::pair<std::string, std::string> cases[] = {
      {std::string(296, 's') + ".pdf", std::string(242, 's') + ".pdf"},
      {std::string(241, 's') + ".pdf", std::string(241, 's') + ".pdf"},
      {r(251) + ".pdf", r(238) + " (1).pdf"},
      // 242 bytes of stem would cut the 121st two-byte letter in half.
      {"a" + e120 + "ééééé.pdf", "a" + e120 + ".pdf"},
      // An extension that leaves no room for the stem is cut like one.
      {"a." + std::string(300, 'x'), "a." + std::string(244, 'x')},
  };
  for (const auto& [wanted, expected] : cases) {
    const auto got = host::free_file_path("/dl/" + wanted, taken);
    EXPECT_EQ(got, "/dl/" + expected) << wanted;
    EXPECT_LE(got.filename().native().size() + std::string_view(".download").size(), 255u);
  }
  // Numbers with more digits take more of the stem.
  for (int n = 1; n <= 10; ++n) files.insert(host::free_file_path("/dl/" + r(251) + ".pdf", taken));
  EXPECT_EQ(host::free_file_path("/dl/" + r(251) + ".pdf", taken), "/dl/" + r(237) + " (11).pdf");
}

}  // namespace
