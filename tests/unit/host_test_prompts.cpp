/*
 * Checks the French prompt texts the host shows and the site label they name. The label is the
 * origin's host in lower case, with the port only when it is not the scheme's default.
 */
#include <gtest/gtest.h>

#include "host/prompts.h"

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
    // IPv6 keeps its brackets, and an IDNA host stays in its ASCII form.
    EXPECT_EQ(host::site_label(parsed->origin()), label) << address;
  }
}

TEST(HostPrompts, Texts) {
  EXPECT_EQ(host::permission_question("127.0.0.1:8443", host::PermissionKind::microphone_and_camera),
            "« 127.0.0.1:8443 » demande à utiliser votre microphone et votre caméra.\n"
            "Votre réponse vaut pour ce site jusqu’à la fermeture de l’application.");
  // The realm is quoted as given, markup included.
  EXPECT_EQ(host::sign_in_message("orva.example.org", "Espace <b>privé</b>", false),
            "« orva.example.org » demande votre nom d’utilisateur et votre mot de passe.\n"
            "Le site indique : « Espace <b>privé</b> »");
  // For a proxy with an empty realm, the text names the proxy and carries no realm line.
  EXPECT_EQ(
      host::sign_in_message("proxy.example:3128", "", true),
      "Le serveur mandataire « proxy.example:3128 » demande votre nom d’utilisateur et votre mot de passe.");
}

}  // namespace
