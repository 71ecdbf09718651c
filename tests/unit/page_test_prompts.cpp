#include <gtest/gtest.h>

#include <tuple>

#include "page/prompts.h"

namespace {

TEST(HostPrompts, SiteLabelIsTheHostWithAPortThatIsNotTheDefault) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://127.0.0.1:8443/meralt/", "127.0.0.1:8443"},
      {"https://orva.example.org/", "orva.example.org"},
      {"https://ORVA.example.org:443/", "orva.example.org"},
      {"https://[::1]:9000/", "[::1]:9000"},
      {"https://xn--rva-lna.example/", "xn--rva-lna.example"},
  };
  for (const auto& [address, label] : cases) {
    auto parsed = url::Url::parse(address);
    ASSERT_TRUE(parsed) << address;
    EXPECT_EQ(host::site_label(parsed->origin()), label) << address;
  }
}

TEST(HostPrompts, Texts) {
  EXPECT_EQ(host::script_dialog_source("127.0.0.1:8443"), "« 127.0.0.1:8443 » indique :");
  EXPECT_EQ(host::permission_question("127.0.0.1:8443", host::PermissionKind::microphone_and_camera),
            "« 127.0.0.1:8443 » demande à utiliser votre microphone et votre caméra.\n"
            "Votre réponse vaut pour ce site jusqu’à la fermeture de l’application.");
  EXPECT_EQ(host::sign_in_message("orva.example.org", "Espace <b>privé</b>", false),
            "« orva.example.org » demande votre nom d’utilisateur et votre mot de passe.\n"
            "Le site indique : « Espace <b>privé</b> »");
  EXPECT_EQ(
      host::sign_in_message("proxy.example:3128", "", true),
      "Le serveur mandataire « proxy.example:3128 » demande votre nom d’utilisateur et votre mot de passe.");
}

// Screen sharing asks for each share, and the window names the site it
// shares with; the file chooser says who asks; a page's notification names
// its site first.
TEST(HostPrompts, SharesChoosersAndNotificationsNameTheirSite) {
  EXPECT_FALSE(host::answer_kept(host::PermissionKind::screen));
  EXPECT_FALSE(host::answer_kept(host::PermissionKind::screen_and_audio));
  EXPECT_TRUE(host::answer_kept(host::PermissionKind::pointer_lock));
  EXPECT_EQ(host::permission_question("127.0.0.1:8443", host::PermissionKind::screen),
            "« 127.0.0.1:8443 » demande à partager votre écran.\n"
            "Votre réponse ne vaut que pour ce partage, que vous pourrez arrêter depuis la fenêtre.");
  EXPECT_EQ(host::screen_shared_message("127.0.0.1:8443"),
            "Votre écran est partagé avec « 127.0.0.1:8443 ».");
  using host::FileChoice;
  const std::tuple<FileChoice, bool, const char*> titles[] = {
      {FileChoice::file, false, "Choisir un fichier pour « orva.example »"},
      {FileChoice::files, false, "Choisir des fichiers pour « orva.example »"},
      {FileChoice::folder, false, "Choisir un dossier pour « orva.example »"},
      {FileChoice::save, false, "Enregistrer un fichier pour « orva.example »"},
      {FileChoice::file, true, "Choisir un fichier pour un cadre d’un autre site dans « orva.example »"},
  };
  for (const auto& [choice, frame, title] : titles)
    EXPECT_EQ(host::file_chooser_title("orva.example", choice, frame), title);
  EXPECT_EQ(host::page_notification_body("127.0.0.1:8443", "Réunion à 10 h\nSalle 2"),
            "127.0.0.1:8443\nRéunion à 10 h\nSalle 2");
  EXPECT_EQ(host::page_notification_body("127.0.0.1:8443", ""), "127.0.0.1:8443");
  // The site stays one line of bounded length, its end kept.
  const std::string host = "a\nb" + std::string(100, 'x') + ".example";
  EXPECT_EQ(host::page_notification_body(host, "Texte"),
            "a b" + std::string(16, 'x') + "…" + std::string(32, 'x') + ".example\nTexte");
}

// Texts from a page or a server, before they reach a prompt.
TEST(HostPrompts, TextRules) {
  const std::string a30(30, 'a');
  const std::string host = "compte." + std::string(60, 'x') + ".plateforme-orva.example:8443";
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      // Shortened in the middle, two thirds of what is kept from the end;
      // characters, not bytes, are counted.
      {host::shorten_middle("abcdefghij", 10), "abcdefghij"},
      {host::shorten_middle("abcdefghijk", 10), "abc…fghijk"},
      {host::shorten_middle("ééééééééééé", 10), "ééé…éééééé"},
      {host::shorten_middle("abc", 0), ""},
      {host::shorten_middle(host, host::SITE_MAX_CHARS),
       "compte.xxxxxxxxxxxx…xxxxxxxxxxx.plateforme-orva.example:8443"},
      // Cut at a length or a line count, with "…" when anything went.
      {host::cut_text("abc", 3, 5), "abc"},
      {host::cut_text("abcd", 3, 5), "abc…"},
      {host::cut_text("a\nb\nc", 100, 2), "a\nb…"},
      {host::cut_text("a\nb\n", 100, 2), "a\nb…"},
      {host::cut_text("a\nb", 100, 2), "a\nb"},
      {host::cut_text("ç😀x", 2, 5), "ç😀…"},
      // One line: controls become spaces, reordering characters go.
      {host::one_line("a\nb\tc\x7f\xc2\x85"
                      "d\xe2\x80\xa8"
                      "e"),
       "a b c  d e"},
      {host::one_line("abc\xe2\x80\xaeZYX\xe2\x81\xa6"
                      "d"),
       "abcZYXd"},
      {host::one_line("\xff\xc3("), "\xef\xbf\xbd\xef\xbf\xbd("},
      // A script dialog's message keeps its lines, at most 20, and 1000 characters.
      {host::script_dialog_message("Ligne 1\r\nLigne 2\rLigne 3\tfin\x01"), "Ligne 1\nLigne 2\nLigne 3 fin "},
      {host::script_dialog_message(std::string(25, '\n')), std::string(19, '\n') + "…"},
      {host::script_dialog_message(std::string(1500, 'm')), std::string(1000, 'm') + "…"},
      {host::script_dialog_value("a\nb" + std::string(1200, 'v')), "a b" + std::string(997, 'v')},
      // Long words get a place to wrap.
      {host::breakable(a30 + "b c", 30), a30 + "\u200b"
                                               "b c"},
      {host::breakable(a30 + " " + a30, 30), a30 + " " + a30},
      {host::breakable("", 30), ""},
      // Realms: UTF-8 bytes as UTF-8, others as Latin-1.
      {host::realm_text("priv\xc3\xa9"), "privé"},
      {host::realm_text("priv\xe9"), "privé"},
      {host::realm_text("Espace <b>ORVA</b>"), "Espace <b>ORVA</b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Long hosts and realms are shortened so that the end of the host shows; a
// realm cannot add a line to the prompt.
TEST(HostPrompts, PromptsBoundWhatTheyQuote) {
  const std::string host = std::string(100, 'h') + ".orva.example";
  const std::string shown = std::string(19, 'h') + "…" + std::string(27, 'h') + ".orva.example";
  EXPECT_EQ(
      host::sign_in_message(host, "Espace\nLe site 127.0.0.1 indique : « x »" + std::string(200, 'r'), false),
      "« " + shown + " » demande votre nom d’utilisateur et votre mot de passe.\n" +
          "Le site indique : « Espace Le site 127.0.0.1 indique …" + std::string(66, 'r') + " »");
  EXPECT_EQ(host::permission_question(host, host::PermissionKind::camera),
            "« " + shown +
                " » demande à utiliser votre caméra.\n"
                "Votre réponse vaut pour ce site jusqu’à la fermeture de l’application.");
  EXPECT_EQ(host::script_dialog_source(host), "« " + shown + " » indique :");
}

// What a page's dialog or sign-in request gets.
TEST(HostPrompts, WhatARequestGets) {
  using host::ScriptDialogShown;
  using host::SignInOutcome;
  EXPECT_EQ(host::script_dialog_shown(true, false, 0), ScriptDialogShown::plain);
  EXPECT_EQ(host::script_dialog_shown(true, false, 1), ScriptDialogShown::with_stop_offer);
  EXPECT_EQ(host::script_dialog_shown(true, true, 0), ScriptDialogShown::none);
  EXPECT_EQ(host::script_dialog_shown(false, false, 0), ScriptDialogShown::none);

  // may ask, credentials waiting, server declined, server's prompt open
  EXPECT_EQ(host::sign_in_outcome(true, false, false, false), SignInOutcome::refused_and_prompt);
  EXPECT_EQ(host::sign_in_outcome(true, true, false, true), SignInOutcome::credentials);
  EXPECT_EQ(host::sign_in_outcome(true, false, true, false), SignInOutcome::refused);
  EXPECT_EQ(host::sign_in_outcome(true, false, false, true), SignInOutcome::refused);
  EXPECT_EQ(host::sign_in_outcome(false, true, false, false), SignInOutcome::refused);
}

// A page's print() after the user cancelled the dialog: dropped for 2 s
// after the first cancel, twice as long after each further cancel in a row,
// never longer than 32 s.
TEST(HostPrompts, PrintHoldAfterCancels) {
  using ms = std::chrono::milliseconds;
  const struct {
    int cancels;
    ms hold;
  } holds[] = {{0, ms(0)},      {1, ms(2'000)},  {2, ms(4'000)},   {3, ms(8'000)},         {4, ms(16'000)},
               {5, ms(32'000)}, {6, ms(32'000)}, {40, ms(32'000)}, {1'000'000, ms(32'000)}};
  for (const auto& h : holds) EXPECT_EQ(host::print_hold(h.cancels).count(), h.hold.count()) << h.cancels;

  const std::optional<ms> never;
  const struct {
    std::optional<ms> since_cancel;
    int cancels;
    bool allowed;
  } requests[] = {
      {never, 0, true},      {ms(0), 1, false},     {ms(1'999), 1, false}, {ms(2'000), 1, true},
      {ms(3'999), 2, false}, {ms(4'000), 2, true},  {ms(7'999), 3, false}, {ms(31'999), 9, false},
      {ms(32'000), 9, true}, {ms(60'000), 9, true},
  };
  for (const auto& r : requests)
    EXPECT_EQ(host::print_dialog_allowed(r.since_cancel, r.cancels), r.allowed)
        << (r.since_cancel ? r.since_cancel->count() : -1) << " ms after cancel " << r.cancels;
}

}  // namespace
