/*
 * Pins the compiled-in module table and constants: the five menu pages in order with their ids,
 * labels, paths and optional shortcuts, exact lookup by id, and the product identity. It also
 * checks trim_white_space, which strips Unicode White_Space from both ends of UTF-8 text.
 */
#include "module/module.h"

#include <gtest/gtest.h>

namespace {

TEST(ModulePages, TableInOrder) {
  struct Row {
    const char* id;
    const char* label;
    const char* path;
    const char* accelerator;  // nullptr: none
  };
  // The three Meralt pages carry shortcuts; office and files, outside /meralt/, have none.
  const Row expected[] = {
      {"home", "Meralt émis", "/meralt/", "CmdOrCtrl+Shift+H"},
      {"check", "Contrôler un fichier", "/meralt/controle/", "CmdOrCtrl+Shift+K"},
      {"alerts", "Alertes d'intégrité", "/meralt/alertes/", "CmdOrCtrl+Shift+A"},
      {"office", "Outils du bureau", "/bureau/app/", nullptr},
      {"files", "Mes fichiers (ORVA Cloud)", "/cloud/", nullptr},
  };
  ASSERT_EQ(module::MENU_PAGES.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& page = module::MENU_PAGES[i];
    EXPECT_EQ(page.id, expected[i].id);
    EXPECT_EQ(page.label, expected[i].label);
    EXPECT_EQ(page.path, expected[i].path);
    if (expected[i].accelerator) {
      ASSERT_TRUE(page.accelerator.has_value());
      EXPECT_EQ(*page.accelerator, expected[i].accelerator);
    } else {
      EXPECT_FALSE(page.accelerator.has_value());
    }
  }
}

TEST(ModulePages, LookupIsExact) {
  ASSERT_NE(module::find_page("alerts"), nullptr);
  EXPECT_EQ(module::find_page("alerts")->path, "/meralt/alertes/");
  // Lookup is case- and space-sensitive, and the empty id finds nothing.
  EXPECT_EQ(module::find_page("Home"), nullptr);
  EXPECT_EQ(module::find_page("home "), nullptr);
  EXPECT_EQ(module::find_page(""), nullptr);
}

TEST(ModuleConstants, Identity) {
  EXPECT_EQ(module::PRODUCT_NAME, "ORVA Meralt");
  // The start path and the home page's path must be one value.
  EXPECT_EQ(module::START_PATH, module::find_page("home")->path);
  EXPECT_EQ(module::TOOL_ID, "meralt");
  EXPECT_EQ(module::SHELL_VERSION, "1.0.0");
  EXPECT_EQ(module::SHELL_OS, "Windows");
}

TEST(ModuleConstants, TrimWhiteSpace) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t a b \n", "a b"},
      {"\u00A0\u3000x\u2028", "x"},
      {"\u200Bx", "\u200Bx"},  // zero-width space is not White_Space
      {"\u2009https://a.example\u205F", "https://a.example"},
      // Overlong forms of a tab, a space and U+0085 are no white space.
      {"\xC0\x89x\xC0\xA0", "\xC0\x89x\xC0\xA0"},
      {"\xE0\x80\xA0x\xE0\x82\x85", "\xE0\x80\xA0x\xE0\x82\x85"},
      {"\xF0\x80\x80\xA0x", "\xF0\x80\x80\xA0x"},
  };
  // Only characters with the White_Space property are removed, and only in their shortest UTF-8
  // form; trimming stops at the first byte sequence that is not one.
  for (const auto& c : cases) EXPECT_EQ(module::trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
