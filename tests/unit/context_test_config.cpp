// The application context: configuration, package identity and the default
// window icon's pixel rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "context/app_context.h"

namespace {

TEST(EmbeddedConfig, Values) {
  const context::EmbeddedConfig c = context::embedded_config();
  EXPECT_EQ(c.product_name, "ORVA Meralt");
  EXPECT_EQ(c.version, "1.1.0");
  EXPECT_EQ(c.identifier, "org.orva.meralt.desktop");
  EXPECT_EQ(c.csp,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src "
            "'self' 'unsafe-inline'");
  EXPECT_EQ(c.csp->size(), 109u);
  // Exactly two plug-in entries, deep-link first; no update endpoint.
  EXPECT_EQ(c.plugins.dump(),
            "{\"deep-link\":{\"desktop\":{\"schemes\":[\"orva-meralt\"]}},"
            "\"updater\":{\"endpoints\":[],\"pubkey\":" +
                nlohmann::json(buildcfg::updater_pubkey()).dump() + "}}");
}

TEST(EmbeddedConfig, PackageIdentity) {
  const context::PackageIdentity p = context::package_identity();
  EXPECT_EQ(p.name, "ORVA Meralt");
  EXPECT_EQ(p.version.to_string(), "1.1.0");
  EXPECT_EQ(p.version, (context::SemanticVersion{1, 1, 0, {}, {}}));
  EXPECT_EQ(p.authors, "ORVA");
  EXPECT_EQ(p.description, "ORVA Meralt — meralt d'authenticité, application desktop dédiée");
  EXPECT_EQ(p.description.size(), 68u);
  EXPECT_EQ(p.package_name, "orva-meralt-desktop");
}

TEST(SemanticVersion, ParsesAndPrints) {
  struct Case {
    const char* text;
    const char* printed;
  };
  for (const Case& c : std::vector<Case>{{"1.2.3", "1.2.3"},
                                         {"0.0.0", "0.0.0"},
                                         {"1.0.0-alpha.1+build.5", "1.0.0-alpha.1+build.5"},
                                         {"1.0.0-x-y.0.a-b", "1.0.0-x-y.0.a-b"},
                                         {"1.0.0-0a.x-y+001", "1.0.0-0a.x-y+001"},
                                         {"18446744073709551615.0.0", "18446744073709551615.0.0"}}) {
    auto v = context::parse_semantic_version(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->to_string(), c.printed);
  }
  // No leading "v": that is for the versions a service announces.
  EXPECT_FALSE(context::parse_semantic_version("v1.2.0"));
  const auto full = *context::parse_semantic_version("10.20.30-rc.1+build.5");
  EXPECT_EQ(full.major, 10u);
  EXPECT_EQ(full.minor, 20u);
  EXPECT_EQ(full.patch, 30u);
  EXPECT_EQ(full.pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(full.build, (std::vector<std::string>{"build", "5"}));
}

TEST(SemanticVersion, RejectsMalformed) {
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-01",
                           "1.2.3-a..b",
                           "1.2.3+a..b",
                           "1.2.3-a_b",
                           "a.b.c",
                           " 1.2.3",
                           "1.2.3 ",
                           "v1.2.3",
                           "1.-2.3",
                           "18446744073709551616.0.0",
                           "1.2.3-é"}) {
    EXPECT_FALSE(context::parse_semantic_version(text)) << text;
  }
  EXPECT_EQ(context::parse_semantic_version("01.2.3").error(), "leading zero in major version number \"01\"");
}

TEST(SemanticVersion, PrecedenceOrder) {
  // Each one ranks strictly below the next.
  const std::vector<const char*> chain = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                          "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                          "1.0.1",        "1.1.0",         "1.2.0-rc.1",       "1.10.0",
                                          "2.0.0",        "10.0.0"};
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    auto a = *context::parse_semantic_version(chain[i]), b = *context::parse_semantic_version(chain[i + 1]);
    EXPECT_LT(a, b) << chain[i] << " < " << chain[i + 1];
    EXPECT_GT(b, a) << chain[i + 1] << " > " << chain[i];
  }
  // Build metadata does not count.
  EXPECT_EQ(*context::parse_semantic_version("1.1.0+build.7"), *context::parse_semantic_version("1.1.0"));
  EXPECT_FALSE(*context::parse_semantic_version("1.1.0+build.7") > *context::parse_semantic_version("1.1.0"));
}

TEST(AppContext, BuiltAroundTheTable) {
  const context::AssetFile files[] = {{"/index.html", {}}};
  const context::AssetTable table(files, {}, {});

  const std::vector<std::string> scripts{"bridge", "deep-link", "notification", "updater"};
  const context::AppContext plain = context::build_generated_context(table, scripts);
  EXPECT_EQ(plain.assets.files().data(), files);
  EXPECT_EQ(plain.config.identifier, "org.orva.meralt.desktop");
  EXPECT_EQ(plain.package_info.version.minor, 1u);
  EXPECT_EQ(plain.page_api_scripts.size(), 4u);
  EXPECT_EQ(plain.page_api_scripts, scripts);
  EXPECT_FALSE(plain.default_window_icon.has_value());

  const context::AppContext with_icon = context::build_generated_context(table, scripts, [] {
    return context::WindowIcon{std::vector<std::uint8_t>(16, 1), 2, 2};
  });
  ASSERT_TRUE(with_icon.default_window_icon.has_value());
  EXPECT_EQ(with_icon.default_window_icon->width, 2u);

  // A failing icon load is dropped: start-up goes on without an icon.
  const context::AppContext failed = context::build_generated_context(
      table, scripts,
      []() -> std::optional<context::WindowIcon> { throw std::runtime_error("no icon resource"); });
  EXPECT_FALSE(failed.default_window_icon.has_value());
}

TEST(WindowIcon, SideFromSystemMetric) {
  EXPECT_EQ(context::icon_side(32), 32u);
  EXPECT_EQ(context::icon_side(48), 48u);
  EXPECT_EQ(context::icon_side(0), 32u);
  EXPECT_EQ(context::icon_side(-7), 32u);
}

// BGRA pixels of a side x side image: pixel i is (b=i, g=i+1, r=i+2, alpha(i)).
template <typename Alpha>
std::vector<std::uint8_t> bgra_image(std::uint32_t side, Alpha alpha) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < side * side; ++i) {
    out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i + 1), std::uint8_t(i + 2), alpha(i)});
  }
  return out;
}

TEST(WindowIcon, AlphaComesFromTheMaskOnlyWhenEveryAlphaIsZero) {
  const std::uint32_t side = context::icon_side(32);
  // Mask: first byte 0 on even pixels (opaque), 255 on odd ones.
  std::vector<std::uint8_t> mask;
  for (std::uint32_t i = 0; i < side * side; ++i) {
    const std::uint8_t m = i % 2 ? 255 : 0;
    mask.insert(mask.end(), {m, 9, 9, 9});
  }

  auto icon =
      context::icon_from_bgra(bgra_image(side, [](auto) { return std::uint8_t(0); }), mask, side, side);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 4096u);
  for (std::uint32_t i = 0; i < side * side; ++i) {
    EXPECT_EQ(icon->rgba[i * 4], std::uint8_t(i + 2));      // red
    EXPECT_EQ(icon->rgba[i * 4 + 1], std::uint8_t(i + 1));  // green
    EXPECT_EQ(icon->rgba[i * 4 + 2], std::uint8_t(i));      // blue
    EXPECT_EQ(icon->rgba[i * 4 + 3], i % 2 ? 0 : 255) << i;
  }

  // One non-zero alpha: every alpha stays, the zeros included; the mask is ignored.
  auto own = context::icon_from_bgra(bgra_image(side, [](auto i) { return std::uint8_t(i == 5 ? 128 : 0); }),
                                     mask, side, side);
  ASSERT_TRUE(own);
  for (std::uint32_t i = 0; i < side * side; ++i) EXPECT_EQ(own->rgba[i * 4 + 3], i == 5 ? 128 : 0) << i;

  // A mask with fewer pixels only sets the pixels that it has.
  const std::vector<std::uint8_t> short_mask(4 * 3, 0);
  auto partial =
      context::icon_from_bgra(bgra_image(2, [](auto) { return std::uint8_t(0); }), short_mask, 2, 2);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->rgba[3], 255);
  EXPECT_EQ(partial->rgba[11], 255);
  EXPECT_EQ(partial->rgba[15], 0);

  // A colour image of the wrong size is no icon.
  EXPECT_FALSE(context::icon_from_bgra(std::vector<std::uint8_t>(4 * 3), {}, 2, 2));
}

TEST(WindowIcon, ImagesOfTheIconGroup) {
  std::ifstream in(std::filesystem::path(ORVA_SOURCE_DIR) / "app/icons/icon.ico", std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  const std::string ico = read.str();
  auto images = context::icon_group_images(ico);
  ASSERT_TRUE(images.has_value());
  std::vector<std::uint32_t> sides;
  for (const auto& image : *images) {
    EXPECT_EQ(image.width, image.height);
    EXPECT_TRUE(image.png.starts_with("\x89PNG"));
    sides.push_back(image.width);
  }
  EXPECT_EQ(sides, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 128, 256}));

  // What is not such a group gives nothing rather than part of it.
  std::string not_png = ico;
  not_png[ico.size() - 1000] = 'x';  // inside the last image's bytes: still read
  std::string last_entry_png = ico;
  const auto offset_of_last = [&] {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(ico[6 + 16 * 6 + 12 + i]);
    return v;
  }();
  last_entry_png[offset_of_last + 1] = 'Q';  // "\x89QNG"
  const struct {
    const char* what;
    std::string bytes;
    bool read;
  } cases[] = {
      {"a byte changed inside an image", not_png, true},
      {"an entry that is not a PNG image", last_entry_png, false},
      {"cut short inside the last image", ico.substr(0, ico.size() - 1), false},
      {"cut inside the entries", ico.substr(0, 6 + 16 * 3), false},
      {"a cursor group, not an icon group", std::string("\0\0\2\0", 4) + ico.substr(4), false},
      {"empty", std::string(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(context::icon_group_images(c.bytes).has_value(), c.read) << c.what;
}

}  // namespace
