// The application context: configuration, package identity and the default
// window icon's pixel rules.
#include <gtest/gtest.h>

#include <stdexcept>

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
  EXPECT_EQ(c.frontend_dist, "../src");
  EXPECT_EQ(c.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  // Exactly two plug-in entries, deep-link first; no update endpoint.
  EXPECT_EQ(c.plugins.dump(),
            "{\"deep-link\":{\"desktop\":{\"schemes\":[\"orva-meralt\"]}},"
            "\"updater\":{\"endpoints\":[],\"pubkey\":" +
                nlohmann::json(buildcfg::updater_pubkey()).dump() + "}}");
}

TEST(EmbeddedConfig, PackageIdentity) {
  const context::PackageIdentity p = context::package_identity();
  EXPECT_EQ(p.name, "ORVA Meralt");
  EXPECT_EQ(p.version, (context::SemanticVersion{1, 1, 0, "", ""}));
  EXPECT_EQ(p.authors, "ORVA");
  EXPECT_EQ(p.description, "ORVA Meralt — meralt d'authenticité, application desktop dédiée");
  EXPECT_EQ(p.description.size(), 68u);
  EXPECT_EQ(p.package_name, "orva-meralt-desktop");
}

TEST(EmbeddedConfig, SemanticVersionParsing) {
  struct Case {
    std::string_view text;
    std::optional<context::SemanticVersion> expected;
  };
  const Case cases[] = {
      {"1.1.0", context::SemanticVersion{1, 1, 0, "", ""}},
      {"0.0.0", context::SemanticVersion{0, 0, 0, "", ""}},
      {"10.20.30-rc.1+build.5", context::SemanticVersion{10, 20, 30, "rc.1", "build.5"}},
      {"1.0.0-0a.x-y+001", context::SemanticVersion{1, 0, 0, "0a.x-y", "001"}},
      {"1.1", std::nullopt},
      {"1.1.0.0", std::nullopt},
      {"01.1.0", std::nullopt},
      {"1.1.0-", std::nullopt},
      {"1.1.0+", std::nullopt},
      {"1.1.0-01", std::nullopt},
      {"1.1.0-a..b", std::nullopt},
      {"1.1.0-a_b", std::nullopt},
      {" 1.1.0", std::nullopt},
      {"1.1.-1", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(context::parse_semantic_version(c.text), c.expected) << c.text;
}

TEST(AppContext, BuiltAroundTheTable) {
  const context::AssetFile files[] = {{"/index.html", {}}};
  const context::AssetTable table(files, {}, {});

  const context::AppContext plain = context::build_generated_context(table);
  EXPECT_EQ(plain.assets.files().data(), files);
  EXPECT_EQ(plain.config.identifier, "org.orva.meralt.desktop");
  EXPECT_EQ(plain.package_info.version.minor, 1u);
  EXPECT_EQ(plain.page_api_scripts.size(), 4u);
  EXPECT_FALSE(plain.default_window_icon.has_value());

  const context::AppContext with_icon = context::build_generated_context(table, [] {
    return context::WindowIcon{std::vector<std::uint8_t>(16, 1), 2, 2};
  });
  ASSERT_TRUE(with_icon.default_window_icon.has_value());
  EXPECT_EQ(with_icon.default_window_icon->width, 2u);

  // A failing icon load is dropped: start-up goes on without an icon.
  const context::AppContext failed = context::build_generated_context(
      table, []() -> std::optional<context::WindowIcon> { throw std::runtime_error("no icon resource"); });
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

}  // namespace
