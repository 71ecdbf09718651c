// The texts of the prompts that a page's requests open: permissions
// (microphone, camera, notifications, …) and HTTP sign-in.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace host {

// What a page asks for.
enum class PermissionKind {
  notifications,
  location,
  microphone,
  camera,
  microphone_and_camera,
  pointer_lock,
  screen,
  screen_and_audio,
  other,
};

// The site as the prompts name it: its host, followed by a colon and the port
// when the port is not the scheme's default.
std::string site_label(const url::Origin& origin);

// "« <site> » demande à <what it asks for>." and a line on how long the answer
// holds.
std::string permission_question(std::string_view site, PermissionKind kind);

// The sign-in prompt's message for a site (or, when `proxy`, a proxy server)
// and the realm it names (left out when empty).
std::string sign_in_message(std::string_view site, std::string_view realm, bool proxy);

inline constexpr std::string_view ALLOW_LABEL = "Autoriser";
inline constexpr std::string_view BLOCK_LABEL = "Bloquer";
inline constexpr std::string_view SIGN_IN_LABEL = "Se connecter";
inline constexpr std::string_view CANCEL_LABEL = "Annuler";
inline constexpr std::string_view USER_LABEL = "Nom d’utilisateur";
inline constexpr std::string_view PASSWORD_LABEL = "Mot de passe";
// Window titles: "<title> — <product name>".
inline constexpr std::string_view PERMISSION_TITLE = "Autorisation";
inline constexpr std::string_view SIGN_IN_TITLE = "Connexion";

}  // namespace host
