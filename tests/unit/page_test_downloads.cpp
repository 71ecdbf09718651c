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

// The number between "f (" and ").bin" in a name of /dl; empty when the name
// has none.
std::string numbering(const std::filesystem::path& p) {
  const std::string name = p.filename().native();
  if (p.parent_path() != "/dl" || !name.starts_with("f (") || !name.ends_with(").bin")) return "";
  return name.substr(3, name.size() - 3 - 5);
}

bool random_numbering(const std::filesystem::path& p) {
  const std::string n = numbering(p);
  return n.size() == 8 && n.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// However many names are taken (200000 numbered names here), the search
// looks at a bounded number of paths, then takes a random suffix.
TEST(HostDownloads, FreeFilePathLooksAtABoundedNumberOfPaths) {
  std::size_t looks = 0;
  const host::PathTaken taken = [&](const std::filesystem::path& p) {
    ++looks;
    if (p == "/dl/f.bin") return true;
    const std::string n = numbering(p);
    return !n.empty() && n.size() <= 6 && n.find_first_not_of("0123456789") == std::string::npos &&
           std::stoul(n) >= 1 && std::stoul(n) <= 200000;
  };
  const auto got = host::free_file_path("/dl/f.bin", taken);
  EXPECT_TRUE(random_numbering(got)) << got;
  EXPECT_EQ(looks, 1 + host::FREE_NAME_NUMBERS + 1);

  // Everything taken: the last name tried, after 109 looks.
  looks = 0;
  const auto last = host::free_file_path("/dl/f.bin", [&](const std::filesystem::path&) {
    ++looks;
    return true;
  });
  EXPECT_EQ(looks, 1 + host::FREE_NAME_NUMBERS + host::FREE_NAME_RANDOM_TRIES);
  EXPECT_TRUE(random_numbering(last)) << last;
}

}  // namespace
