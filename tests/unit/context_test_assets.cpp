// The table of built-in files: packing a folder, and answering requests on
// the local origin from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "asset_packer.h"
#include "context/builtin_assets.h"
#include "context/serve.h"

namespace fs = std::filesystem;

namespace {

// SHA-256 of "abc", standard Base64.
constexpr std::string_view ABC_HASH = "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='";
using namespace std::literals;
constexpr std::string_view PNG_BYTES = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv;
constexpr std::string_view INDEX_HTML =
    "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta "
    "charset=\"utf-8\"><title>t</title></head><body>home</body></html>\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A temporary folder filled with the given files, removed at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::map<std::string, std::string>& files) {
    std::string pattern = (fs::temp_directory_path() / "orva-assets-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    for (const auto& [name, bytes] : files) {
      fs::path file = path_ / fs::u8path(name);
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << bytes;
    }
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::map<std::string, std::string> launcher_files() {
  return {
      {"index.html", std::string(INDEX_HTML)},
      {"main.js", "abc"},
      {"platform-toolbar.js", "console.log(1);\n"},
      {"styles.css", "body { color: red; }\n"},
      {"assets/app-icon.png", std::string(PNG_BYTES) + "icon"},
      {"assets/orva-mark.png", std::string(PNG_BYTES) + "mark"},
      {"assets/tarnevo.png", std::string(PNG_BYTES) + "logo"},
      {"about.html", "<p>about</p>\n"},
      {"docs/index.html", "<html><head></head><body>docs</body></html>\n"},
      {"\xC3\xA9.css", "/* e acute */\n"},
      {"\xEF\xBF\xBD.css", "/* replacement */\n"},
      {"pic.svg", "<!-- drawn --><svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"},
  };
}

packer::PackedAssets pack(const std::map<std::string, std::string>& files) {
  TempFolder folder(files);
  return packer::pack_folder(folder.path());
}

std::string launcher_policy(std::string_view main_hash, std::string_view toolbar_hash) {
  return std::string(context::CONTENT_SECURITY_POLICY) + " " + std::string(main_hash) + " " +
         std::string(toolbar_hash);
}

TEST(AssetPacker, EveryFileRoundTripsUnderItsSlashKey) {
  const auto files = launcher_files();
  auto packed = pack(files);
  const context::AssetTable table = packed.table();
  ASSERT_EQ(table.files().size(), files.size());
  for (const auto& [name, bytes] : files) {
    auto plain = table.get("/" + name);
    ASSERT_TRUE(plain.has_value()) << name;
    EXPECT_EQ(*plain, bytes) << name;
  }
  EXPECT_EQ(table.get("/missing.js"), std::nullopt);
  EXPECT_EQ(table.get("index.html"), std::nullopt);  // keys are exact
}

TEST(AssetPacker, ScriptHashesLauncherScriptFirstThenByPath) {
  auto packed = pack({{"zz.js", "z"},
                      {"main.js", "abc"},
                      {"a.js", "a"},
                      {"sub/b.js", "b"},
                      {"index.html", "<p>x</p>"},
                      {"sub/page.html", "<p>y</p>"},
                      {"notes.txt", "abc"}});
  const std::vector<std::string> expected = {std::string(ABC_HASH), packer::script_hash_source("a"),
                                             packer::script_hash_source("b"),
                                             packer::script_hash_source("z")};
  EXPECT_EQ(packed.global_hashes, expected);
  EXPECT_EQ(packed.pages, (std::vector<std::string>{"/index.html", "/sub/page.html"}));
  EXPECT_EQ(ABC_HASH.size(), 53u);

  const context::AssetTable table = packed.table();
  for (std::string_view page : {"/index.html", "/sub/page.html", "/not-a-page.html"}) {
    auto hashes = table.script_hashes(page);
    ASSERT_EQ(hashes.size(), expected.size()) << page;
    for (std::size_t i = 0; i < hashes.size(); ++i) EXPECT_EQ(hashes[i].source, expected[i]);
  }
}

TEST(AssetPacker, GeneratedSourceNamesEveryEntry) {
  auto packed = pack({{"main.js", "abc"}, {"index.html", "<p>x</p>"}, {"a \"b\".css", "x"}});
  const std::string source = packer::generate_table_source(packed);
  EXPECT_NE(source.find("{\"/main.js\", file_"), std::string::npos);
  EXPECT_NE(source.find("{\"/a \\\"b\\\".css\", file_"), std::string::npos);
  EXPECT_NE(source.find(std::string("{context::HashKind::script, \"") + std::string(ABC_HASH) + "\"}"),
            std::string::npos);
  EXPECT_NE(source.find("{\"/index.html\", {}}"), std::string::npos);
}

TEST(LocalOrigin, RequestsAreAnsweredInLookupOrder) {
  auto packed = pack(launcher_files());
  const context::AssetTable table = packed.table();
  const std::string policy = launcher_policy(ABC_HASH, packer::script_hash_source("console.log(1);\n"));

  struct Case {
    std::string_view address;
    std::string_view key;
    std::string_view mime;
  };
  const Case cases[] = {
      {"orva://localhost/", "/index.html", "text/html"},
      {"orva://localhost", "/index.html", "text/html"},
      {"https://example.com/main.js", "/index.html", "text/html"},  // another origin: empty path
      {"orva://localhost/main.js", "/main.js", "text/javascript"},
      {"orva://localhost/styles.css", "/styles.css", "text/css"},
      {"orva://localhost/main", "/index.html", "text/html"},
      {"orva://localhost/assets/", "/index.html", "text/html"},
      {"orva://localhost/index.html?x=1#top", "/index.html", "text/html"},
      {"orva://localhost/index.html/", "/index.html", "text/html"},
      {"orva://localhost/index", "/index.html", "text/html"},
      {"orva://localhost/main.js#a?b", "/main.js", "text/javascript"},
      {"orva://localhost/assets/app%2Dicon.png", "/assets/app-icon.png", "image/png"},
      {"orva://localhost/assets/orva-mark.png", "/assets/orva-mark.png", "image/png"},
      {"orva://localhost/platform-toolbar.js", "/platform-toolbar.js", "text/javascript"},
      {"orva://localhost/about", "/about.html", "text/html"},
      {"orva://localhost/docs/", "/docs/index.html", "text/html"},
      {"orva://localhost/%C3%A9.css", "/\xC3\xA9.css", "text/css"},
      {"orva://localhost/%FF.css", "/\xEF\xBF\xBD.css", "text/css"},
      {"orva://localhost//assets//app-icon.png", "/assets/app-icon.png", "image/png"},
      {"orva://localhost/../main.js", "/index.html", "text/html"},
      {"orva://localhost/pic.svg", "/pic.svg", "image/svg+xml"},  // not sniffed as HTML
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address));
    auto response = context::serve_local(table, c.address, context::LOCAL_ORIGIN);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->key, c.key);
    EXPECT_EQ(response->mime, c.mime);
    EXPECT_EQ(response->bytes, *table.get(c.key));
    if (c.key.ends_with(".html")) {
      EXPECT_EQ(response->csp, policy);
    } else {
      EXPECT_EQ(response->csp, std::nullopt);
    }
  }
}

TEST(LocalOrigin, LauncherPolicyHasTwoHashSourcesMainScriptFirst) {
  auto files = launcher_files();
  auto packed = pack(files);
  auto page = context::serve_local(packed.table(), "orva://localhost/");
  ASSERT_TRUE(page && page->csp);
  const std::string& csp = *page->csp;
  const std::string script_src = csp.substr(csp.find("script-src"));
  EXPECT_EQ(script_src, "script-src 'self' 'unsafe-inline' " + std::string(ABC_HASH) + " " +
                            packer::script_hash_source(files["platform-toolbar.js"]));
  EXPECT_NE(csp.find("default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "),
            std::string::npos);

  // One changed byte of main.js changes its hash source, and only that one.
  files["main.js"] = "abd";
  auto changed = pack(files);
  auto page2 = context::serve_local(changed.table(), "orva://localhost/");
  ASSERT_TRUE(page2 && page2->csp);
  EXPECT_NE(*page2->csp, csp);
  EXPECT_EQ(page2->csp->find(ABC_HASH), std::string::npos);
  EXPECT_NE(page2->csp->find(packer::script_hash_source(files["platform-toolbar.js"])), std::string::npos);

  // Without a configured policy there is no header.
  auto bare = context::serve_local(packed.table(), "orva://localhost/", context::LOCAL_ORIGIN, std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->csp, std::nullopt);
}

TEST(LocalOrigin, DamagedStreamIsNoFile) {
  const std::string big = [] {
    std::mt19937 rng(7);
    std::string s(100000, '\0');
    for (auto& c : s) c = static_cast<char>(rng() % 16 + 'a');
    return s;
  }();
  const auto index = packer::brotli_compress("<html><body>home</body></html>");
  const auto whole = packer::brotli_compress(big);
  const std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 1);
  std::vector<std::uint8_t> extra = whole;
  extra.push_back(0);
  const context::AssetFile files[] = {
      {"/big.txt", whole}, {"/cut.js", cut}, {"/extra.js", extra}, {"/index.html", index}};
  const context::AssetTable table(files, {}, {});

  EXPECT_EQ(table.get("/big.txt"), big);  // many 4096-byte steps
  EXPECT_EQ(table.get("/cut.js"), std::nullopt);
  EXPECT_EQ(table.get("/extra.js"), std::nullopt);
  auto response = context::serve_local(table, "orva://localhost/cut.js");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->key, "/index.html");

  // Without the launcher page, a path that names nothing gets no answer.
  const context::AssetTable no_index(std::span(files, 3), {}, {});
  EXPECT_EQ(context::serve_local(no_index, "orva://localhost/"), std::nullopt);
  EXPECT_TRUE(context::serve_local(no_index, "orva://localhost/big.txt"));
}

TEST(LocalOrigin, UnsortedTableIsRefused) {
  const context::AssetFile files[] = {{"/b", {}}, {"/a", {}}};
  EXPECT_THROW(context::AssetTable(files, {}, {}), std::invalid_argument);
}

TEST(LocalOrigin, PolicyMetaGoesFirstInHead) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"a 'self'\">";
  struct Case {
    std::string_view html;
    std::string expected;
  };
  const Case cases[] = {
      {"<!doctype html><html><head><meta charset=\"utf-8\"></head></html>",
       "<!doctype html><html><head>" + meta + "<meta charset=\"utf-8\"></head></html>"},
      {"<html><HEAD lang=\"fr\">\n<title>x</title>",
       "<html><HEAD lang=\"fr\">" + meta + "\n<title>x</title>"},
      {"<!-- <head> --><head></head>", "<!-- <head> --><head>" + meta + "</head>"},
      {"<html lang=\"fr\"><header>h</header>", "<html lang=\"fr\">" + meta + "<header>h</header>"},
      {"<!DOCTYPE html><p>x</p>", "<!DOCTYPE html>" + meta + "<p>x</p>"},
      {"<p>x</p>", meta + "<p>x</p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(context::insert_csp_meta(c.html, "a 'self'"), c.expected) << c.html;

  EXPECT_EQ(context::insert_csp_meta("<head>", "x \"&<>"),
            "<head><meta http-equiv=\"Content-Security-Policy\" content=\"x &quot;&amp;&lt;&gt;\">");
}

// The table built into the program from src/: whatever the folder holds.
TEST(BuiltinAssets, TableHoldsTheFrontendFolder) {
  const fs::path src = fs::path(ORVA_SOURCE_DIR) / "src";
  const context::AssetTable table = context::builtin_asset_table();
  std::size_t count = 0;
  std::vector<std::string> script_keys;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    ++count;
    const std::string key = "/" + entry.path().lexically_relative(src).generic_string();
    auto plain = table.get(key);
    ASSERT_TRUE(plain.has_value()) << key << " (rebuild after changing src/)";
    EXPECT_EQ(*plain, read_file(entry.path())) << key << " (rebuild after changing src/)";
    if (entry.path().extension() == ".js") script_keys.push_back(key);
  }
  EXPECT_EQ(table.files().size(), count);

  std::sort(script_keys.begin(), script_keys.end(), [](const std::string& a, const std::string& b) {
    return (a == "/main.js") != (b == "/main.js") ? a == "/main.js" : a < b;
  });
  ASSERT_EQ(table.global_script_hashes().size(), script_keys.size());
  for (std::size_t i = 0; i < script_keys.size(); ++i) {
    EXPECT_EQ(table.global_script_hashes()[i].source,
              packer::script_hash_source(read_file(src / script_keys[i].substr(1))));
  }

  if (table.find("/index.html")) {
    auto page = context::serve_local(table, "orva://localhost/");
    ASSERT_TRUE(page && page->csp);
    EXPECT_EQ(page->mime, "text/html");
    std::string expected = std::string(context::CONTENT_SECURITY_POLICY);
    for (const auto& h : table.global_script_hashes()) expected += " " + std::string(h.source);
    EXPECT_EQ(*page->csp, expected);
  }
}

// The three images, and the application icon inside the Windows icon group.
TEST(BuiltinAssets, ImagesHaveTheirSizesAndTheIconGroupHoldsTheAppIcon) {
  const context::AssetTable table = context::builtin_asset_table();
  const auto be32 = [](std::string_view s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
  };
  struct Image {
    std::string_view key;
    std::uint32_t width, height;
  };
  for (const Image& img : {Image{"/assets/app-icon.png", 256, 256}, Image{"/assets/tarnevo.png", 504, 360},
                           Image{"/assets/orva-mark.png", 256, 256}}) {
    auto response = context::serve_local(table, "orva://localhost" + std::string(img.key));
    ASSERT_TRUE(response) << img.key;
    EXPECT_EQ(response->key, img.key);
    EXPECT_EQ(response->mime, "image/png");
    ASSERT_GE(response->bytes.size(), 26u);
    EXPECT_EQ(be32(response->bytes, 16), img.width) << img.key;
    EXPECT_EQ(be32(response->bytes, 20), img.height) << img.key;
    EXPECT_EQ(response->bytes[24], 8) << img.key;  // 8 bits a sample
    EXPECT_EQ(response->bytes[25], 6) << img.key;  // RGBA
  }

  // The icon group: seven PNG images 16..256, the last one the app icon itself.
  const std::string app_icon = *table.get("/assets/app-icon.png");
  const std::string ico = read_file(fs::path(ORVA_SOURCE_DIR) / "app/icons/icon.ico");
  ASSERT_GE(ico.size(), 6u + 7 * 16);
  const auto le = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(ico[at + i]);
    return v;
  };
  EXPECT_EQ(le(2, 2), 1u);
  ASSERT_EQ(le(4, 2), 7u);
  const std::uint32_t sides[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(le(entry, 1), sides[i] % 256);
    const std::string image = ico.substr(le(entry + 12, 4), le(entry + 8, 4));
    ASSERT_GE(image.size(), 24u);
    EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(be32(image, 16), sides[i]);
    if (sides[i] == 256) {
      EXPECT_EQ(image, app_icon);
    }
  }
}

}  // namespace
