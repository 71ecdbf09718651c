#include "host/prompts.h"

namespace host {
namespace {

std::string_view asked_for(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::notifications:
      return "afficher des notifications";
    case PermissionKind::location:
      return "connaître votre position";
    case PermissionKind::microphone:
      return "utiliser votre microphone";
    case PermissionKind::camera:
      return "utiliser votre caméra";
    case PermissionKind::microphone_and_camera:
      return "utiliser votre microphone et votre caméra";
    case PermissionKind::pointer_lock:
      return "masquer et bloquer le pointeur de la souris";
    case PermissionKind::screen:
      return "partager votre écran";
    case PermissionKind::screen_and_audio:
      return "partager votre écran et le son de l’ordinateur";
    case PermissionKind::other:
      break;
  }
  return "accéder à une fonction de cet ordinateur";
}

std::string quoted(std::string_view text) { return "« " + std::string(text) + " »"; }

}  // namespace

std::string site_label(const url::Origin& origin) {
  std::string label = origin.host;
  if (origin.port) {
    label += ':';
    label += std::to_string(*origin.port);
  }
  return label;
}

std::string permission_question(std::string_view site, PermissionKind kind) {
  return quoted(site) + " demande à " + std::string(asked_for(kind)) +
         ".\nVotre réponse vaut pour ce site jusqu’à la fermeture de l’application.";
}

std::string sign_in_message(std::string_view site, std::string_view realm, bool proxy) {
  std::string text = proxy ? "Le serveur mandataire " + quoted(site) : quoted(site);
  text += " demande votre nom d’utilisateur et votre mot de passe.";
  if (!realm.empty())
    text += std::string(proxy ? "\nLe serveur mandataire" : "\nLe site") + " indique : " + quoted(realm);
  return text;
}

}  // namespace host
