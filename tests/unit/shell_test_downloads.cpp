/*
 * Checks where a download lands and how it is named and announced. download_destination puts the
 * file in the Downloads folder, or in the temporary folder when there is none. It uses the cleaned
 * name of the engine's proposal, else the address's last segment, else the fallback name, and
 * numbers the name when the taken callback reports the path in use. plain_file_name reduces a
 * proposed name to one showable file name, and shown_name gives the name for display. The notice
 * functions and page_alert_script build the French messages and the script that shows them in the
 * page.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/downloads.h"

namespace {

namespace fs = std::filesystem;

// A text that does not parse records a failure and gives about:blank instead, so the remaining
// cases still run.
url::Url parse(std::string_view text) {
  auto u = url::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : *url::Url::parse("about:blank");
}

// The last segment of the address is kept still percent-encoded, and query and fragment are
// ignored. An empty last segment, a dot-dot segment (plain or encoded), and blob or data addresses
// give the fallback name.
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
    // With an empty proposal and an empty callback nothing counts as taken, so no number is added.
    EXPECT_EQ(shell::download_destination(parse(c.address), "", downloads, "/tmp", {}), downloads / c.name)
        << c.address;
  }
}

// Whatever the network proposes, only a plain file name is kept.
TEST(Downloads, PlainFileName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"rapport.pdf", "rapport.pdf"},
      {"Relevé 2024.pdf", "Relevé 2024.pdf"},
      {"../.config/autostart/x.desktop", "x.desktop"},
      {"../.profile", "profile"},
      {"/etc/cron.d/x", "x"},
      {"..\\..\\AppData\\x.exe", "x.exe"},
      {"a/b\\c/d.txt", "d.txt"},
      {"dossier/", ""},
      {".", ""},
      {"..", ""},
      {"...", ""},
      {"..pdf", "pdf"},
      {".bashrc", "bashrc"},
      {"a.b.c", "a.b.c"},
      {"a\nb\r\tc.txt", "abc.txt"},
      {std::string_view("a\0b\x1F\x7F.txt", 9), "ab.txt"},
      // U+0085 and U+009F go, U+00A0 (no-break space) becomes a plain space.
      {"a\xC2\x85"
       "b\xC2\x9F\xC2\xA0"
       "c",
       "ab c"},
      {".\n.\x01.x", "x"},
      {"a\xFF.txt", "a\uFFFD.txt"},
      // Characters that turn the text around go: U+202E, U+2067, U+200F.
      {"photo\u202Egpj.exe", "photogpj.exe"},
      {"\u2067rapport\u200F.sh", "rapport.sh"},
      {"", ""},
      // Names that would show another name, or none: what shows nothing, or
      // only blank, goes.
      {"facture.pdf\u3164\u3164\u3164\u3164\u3164\u3164.sh", "facture.pdf.sh"},
      {"photo\u200B.jpg", "photo.jpg"},
      {"a\u2028b.txt", "ab.txt"},
      {"\u115F\u115F", ""},
      {"fin.   ", "fin"},
      {"\uFFA0x\u1160.pdf", "x.pdf"},
      {"\u2800\u2800 \u3000", ""},
      {"r\u00E9\u00ADsum\u00E9\u2060.pdf\uFEFF", "r\u00E9sum\u00E9.pdf"},
      {"x\U000E0041\U000E0042.txt\u180E", "x.txt"},
      {"c\u0153ur\uFE0F\u2764\uFE0F.png", "c\u0153ur\u2764.png"},
      {"a\u200Db\u200Cc\u034Fd\u2029.txt", "abcd.txt"},
      // Spaces of any width show as one plain space.
      {"facture.pdf\u2003\u2003\u2003\u2003\u2003\u2003.sh", "facture.pdf .sh"},
      {"facture.pdf      .sh", "facture.pdf .sh"},
      {"Facture n\u00B0\u00A012\u202F: \u00E9t\u00E9.pdf", "Facture n\u00B0 12 : \u00E9t\u00E9.pdf"},
      {"  . rapport.pdf . ", "rapport.pdf"},
      // A space before an extension shows: the name keeps it.
      {"notes.txt .desktop", "notes.txt .desktop"},
      // Ordinary names stay exactly as they are, accents composed or not.
      {"Relev\u00E9 2024 \u2013 \u00E9t\u00E9 (copie).pdf",
       "Relev\u00E9 2024 \u2013 \u00E9t\u00E9 (copie).pdf"},
      {"e\u0301te\u0301 \u0639\u0631\u0628\u064A \u05E2\u05D1\u05E8\u05D9\u05EA \u65E5\u672C.txt",
       "e\u0301te\u0301 \u0639\u0631\u0628\u064A \u05E2\u05D1\u05E8\u05D9\u05EA \u65E5\u672C.txt"},
  };
  for (const auto& [proposed, name] : cases) EXPECT_EQ(shell::plain_file_name(proposed), name) << proposed;
}

TEST(Downloads, DestinationStaysInDownloads) {
  const url::Url address = parse("https://s.example/export/rapport.pdf");
  const struct {
    fs::path proposed;
    fs::path destination;
  } cases[] = {
      // The engine's own proposal in the Downloads folder: its name is kept.
      {"/home/u/Downloads/Relevé 2024.pdf", "/dl/Relevé 2024.pdf"},
      // A proposal elsewhere keeps only its plain name.
      {"/data/x/chosen.bin", "/dl/chosen.bin"},
      {"/home/u/Downloads/../.config/autostart/x.desktop", "/dl/x.desktop"},
      {"/home/u/.profile", "/dl/profile"},
      {"chosen.bin", "/dl/chosen.bin"},
      {"C:\\Users\\x\\a.bin", "/dl/a.bin"},
      // Nothing left of the proposal: the address, then the fallback name.
      {"", "/dl/rapport.pdf"},
      {"/home/u/Downloads/..", "/dl/rapport.pdf"},
      {"/home/u/Downloads/\n", "/dl/rapport.pdf"},
      {"/home/u/Downloads/\u3164\u200B. ", "/dl/rapport.pdf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::download_destination(address, c.proposed, fs::path("/dl"), "/tmp", {}), c.destination)
        << c.proposed;
  // A dot-dot in both the proposal and the address leaves only the fallback name.
  EXPECT_EQ(
      shell::download_destination(parse("https://s.example/x/.."), "/dl/..", fs::path("/dl"), "/tmp", {}),
      fs::path("/dl/telechargement-orva"));
  EXPECT_EQ(
      shell::download_destination(parse("https://s.example/x/.htaccess"), "", fs::path("/dl"), "/tmp", {}),
      fs::path("/dl/htaccess"));
  // A name that shows blank, and an address without one: the fallback name.
  EXPECT_EQ(shell::download_destination(parse("blob:https://s.example/5f1c"), "/dl/\u115F\u115F",
                                        fs::path("/dl"), "/tmp", {}),
            fs::path("/dl/telechargement-orva"));
  // The address segment is not percent-decoded before cleaning, so an encoded invisible character
  // survives as plain text.
  EXPECT_EQ(
      shell::download_destination(parse("https://s.example/x/%E2%80%8B"), "", fs::path("/dl"), "/tmp", {}),
      fs::path("/dl/%E2%80%8B"));
  // Without a Downloads folder, the temporary folder.
  EXPECT_EQ(shell::download_destination(address, "/elsewhere/a.txt", std::nullopt, "/var/tmp", {}),
            fs::path("/var/tmp/a.txt"));
}

// A number in parentheses goes before the extension, or at the end when there is none, counting
// from 1 and skipping taken paths. With rapport.pdf and rapport (1).pdf taken, the result is
// rapport (2).pdf.
TEST(Downloads, FallbackReplacesNoFile) {
  const std::set<fs::path> taken = {"/dl/rapport.pdf", "/dl/rapport (1).pdf", "/dl/telechargement-orva"};
  const host::PathTaken is_taken = [&](const fs::path& p) { return taken.contains(p); };
  EXPECT_EQ(shell::download_destination(parse("https://s.example/x/rapport.pdf"), "", fs::path("/dl"), "/tmp",
                                        is_taken),
            fs::path("/dl/rapport (2).pdf"));
  EXPECT_EQ(shell::download_destination(parse("https://s.example/x/"), "", fs::path("/dl"), "/tmp", is_taken),
            fs::path("/dl/telechargement-orva (1)"));
  // The engine's proposal is numbered too.
  EXPECT_EQ(shell::download_destination(parse("https://s.example/x/a"), "/elsewhere/rapport.pdf",
                                        fs::path("/dl"), "/tmp", is_taken),
            fs::path("/dl/rapport (2).pdf"));
}

// shown_name takes the last component and replaces invalid bytes with the replacement character.
// The root, an empty path and .. give an empty name.
TEST(Downloads, ShownName) {
  EXPECT_EQ(shell::shown_name("/dl/rapport.pdf"), "rapport.pdf");
  EXPECT_EQ(shell::shown_name("/dl/résumé.pdf"), "résumé.pdf");
  EXPECT_EQ(shell::shown_name("/dl/a\xFF.pdf"), "a\xEF\xBF\xBD.pdf");
  EXPECT_EQ(shell::shown_name("/"), "");
  EXPECT_EQ(shell::shown_name(""), "");
  EXPECT_EQ(shell::shown_name("/dl/.."), "");
}

// The notices quote the name between French quotation marks, with a space inside each mark.
// FALLBACK_SHOWN_NAME gives the generic wording.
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

// The script calls the page's alert function of the given kind only when the object exists and
// that member is a function, so a page without it ignores the call. The message is embedded as a
// double-quoted string with its quotes escaped.
TEST(PageAlert, Script) {
  EXPECT_EQ(shell::page_alert_script(shell::AlertKind::info, "Zoom : 110 %"),
            R"(window.ORVAAlerts&&typeof ORVAAlerts.info==='function'&&ORVAAlerts.info("Zoom : 110 %");)");
  EXPECT_EQ(
      shell::page_alert_script(shell::AlertKind::success,
                               "« a\"b.pdf » est enregistré dans Téléchargements."),
      "window.ORVAAlerts&&typeof ORVAAlerts.success==='function'&&ORVAAlerts.success(\"« a\\\"b.pdf » est "
      "enregistré dans Téléchargements.\");");
  // The input holds a real newline while the raw-string expectation holds a backslash and n, so
  // newlines are escaped and cannot break the script's string.
  EXPECT_EQ(shell::page_alert_script(shell::AlertKind::error, "x\ny"),
            R"(window.ORVAAlerts&&typeof ORVAAlerts.error==='function'&&ORVAAlerts.error("x\ny");)");
}

}  // namespace
