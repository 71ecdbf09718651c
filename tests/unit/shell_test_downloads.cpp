#include <gtest/gtest.h>

#include <set>

#include "shell/downloads.h"

namespace {

namespace fs = std::filesystem;

url::Url parse(std::string_view text) {
  auto u = url::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : *url::Url::parse("about:blank");
}

TEST(Downloads, DestinationName) {
  const fs::path downloads = "/home/u/Downloads";
  const struct {
    std::string_view address;
    std::string_view name;
  } cases[] = {
      {"https://s.example/export/rapport.pdf", "rapport.pdf"},
      {"https://s.example/export/rapport.pdf?x=1#y", "rapport.pdf"},
      {"https://s.example/export/rapport%20final.pdf", "rapport%20final.pdf"},
      {"https://s.example/export/r%C3%A9sum%C3%A9.pdf", "r%C3%A9sum%C3%A9.pdf"},
      {"https://s.example/export/", "telechargement-orva"},
      {"https://s.example/", "telechargement-orva"},
      {"https://s.example/a/..", "telechargement-orva"},
      {"https://s.example/a/%2e%2e", "telechargement-orva"},
      {"blob:https://s.example/5f1c", "telechargement-orva"},
      {"data:application/pdf;base64,AAAA", "telechargement-orva"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::download_destination(parse(c.address), "", downloads, "/tmp", {}), downloads / c.name)
        << c.address;
  }
}

TEST(Downloads, DestinationFolder) {
  const url::Url address = parse("https://s.example/export/rapport.pdf");
  // An absolute proposal is kept.
  EXPECT_EQ(shell::download_destination(address, "/data/x/chosen.bin", fs::path("/dl"), "/tmp", {}),
            fs::path("/data/x/chosen.bin"));
  // A relative proposal is replaced like an empty one.
  EXPECT_EQ(shell::download_destination(address, "chosen.bin", fs::path("/dl"), "/tmp", {}),
            fs::path("/dl/rapport.pdf"));
  EXPECT_EQ(shell::download_destination(address, "C:\\Users\\x\\a.bin", fs::path("/dl"), "/tmp", {}),
            fs::path("/dl/rapport.pdf"));
  // Without a Downloads folder, the temporary folder.
  EXPECT_EQ(shell::download_destination(address, "", std::nullopt, "/var/tmp", {}),
            fs::path("/var/tmp/rapport.pdf"));
}

TEST(Downloads, FallbackReplacesNoFile) {
  const std::set<fs::path> taken = {"/dl/rapport.pdf", "/dl/rapport (1).pdf", "/dl/telechargement-orva"};
  const host::PathTaken is_taken = [&](const fs::path& p) { return taken.contains(p); };
  EXPECT_EQ(shell::download_destination(parse("https://s.example/x/rapport.pdf"), "", fs::path("/dl"), "/tmp",
                                        is_taken),
            fs::path("/dl/rapport (2).pdf"));
  EXPECT_EQ(shell::download_destination(parse("https://s.example/x/"), "", fs::path("/dl"), "/tmp", is_taken),
            fs::path("/dl/telechargement-orva (1)"));
  // An absolute proposal is kept as it is: the host proposes only free paths.
  EXPECT_EQ(shell::download_destination(parse("https://s.example/x/a"), "/dl/rapport.pdf", fs::path("/dl"),
                                        "/tmp", is_taken),
            fs::path("/dl/rapport.pdf"));
}

TEST(Downloads, ShownName) {
  EXPECT_EQ(shell::shown_name("/dl/rapport.pdf"), "rapport.pdf");
  EXPECT_EQ(shell::shown_name("/dl/résumé.pdf"), "résumé.pdf");
  EXPECT_EQ(shell::shown_name("/dl/a\xFF.pdf"), "a\xEF\xBF\xBD.pdf");
  EXPECT_EQ(shell::shown_name("/"), "");
  EXPECT_EQ(shell::shown_name(""), "");
  EXPECT_EQ(shell::shown_name("/dl/.."), "");
}

TEST(Downloads, Notices) {
  EXPECT_EQ(shell::download_requested_notice("rapport.pdf"),
            "Téléchargement de « rapport.pdf » dans votre dossier Téléchargements…");
  EXPECT_EQ(shell::download_saved_notice("rapport.pdf"),
            "« rapport.pdf » est enregistré dans Téléchargements.");
  EXPECT_EQ(shell::download_failed_notice(shell::FALLBACK_SHOWN_NAME),
            "Le téléchargement de « le fichier » a échoué.");
  // U+00AB, space ... space, U+00BB.
  EXPECT_EQ(shell::download_saved_notice("x").substr(0, 7), "\xC2\xAB x \xC2\xBB");
}

TEST(PageAlert, JsonStringLiteral) {
  EXPECT_EQ(shell::json_string_literal(""), R"("")");
  EXPECT_EQ(shell::json_string_literal("Zoom : 110 %"), R"("Zoom : 110 %")");
  EXPECT_EQ(shell::json_string_literal("a\"b\\c/d"), R"("a\"b\\c/d")");
  EXPECT_EQ(shell::json_string_literal("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(shell::json_string_literal(std::string_view("\0\x01\x1F\x0B\x1B", 5)),
            R"("\u0000\u0001\u001f\u000b\u001b")");
  EXPECT_EQ(shell::json_string_literal("\x7F é « » … \u2028 😀"), "\"\x7F é « » … \u2028 😀\"");
  EXPECT_EQ(shell::json_string_literal("</script>'"), R"("</script>'")");
  // Not UTF-8: a stray byte and a cut sequence at the end.
  EXPECT_EQ(shell::json_string_literal("a\xFF!\xC3"), "\"a\uFFFD!\uFFFD\"");
}

TEST(PageAlert, Script) {
  EXPECT_EQ(shell::page_alert_script(shell::AlertKind::info, "Zoom : 110 %"),
            R"(window.ORVAAlerts&&typeof ORVAAlerts.info==='function'&&ORVAAlerts.info("Zoom : 110 %");)");
  EXPECT_EQ(
      shell::page_alert_script(shell::AlertKind::success,
                               "« a\"b.pdf » est enregistré dans Téléchargements."),
      "window.ORVAAlerts&&typeof ORVAAlerts.success==='function'&&ORVAAlerts.success(\"« a\\\"b.pdf » est "
      "enregistré dans Téléchargements.\");");
  EXPECT_EQ(shell::page_alert_script(shell::AlertKind::error, "x\ny"),
            R"(window.ORVAAlerts&&typeof ORVAAlerts.error==='function'&&ORVAAlerts.error("x\ny");)");
}

}  // namespace
