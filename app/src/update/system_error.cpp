/*
 * Maps system error numbers to the short French phrases that the updater puts in its error
 * messages. Each known number has a fixed phrase, and any other number falls back to a numbered
 * text.
 */
#include "update/system_error.h"

#include <cerrno>

namespace update {

std::string system_error_text(int error) {
  switch (error) {
    case EACCES:
      return "accès refusé";
    case EPERM:
      return "opération non permise";
    case ENOENT:
      return "fichier ou dossier introuvable";
    case ENOTDIR:
      return "un élément du chemin n'est pas un dossier";
    case EISDIR:
      return "c'est un dossier";
    case EEXIST:
      return "le fichier existe déjà";
    case ENOEXEC:
      return "le fichier n'est pas un programme exécutable";
    case ETXTBSY:
      return "le fichier est en cours d'écriture";
    case ELOOP:
      return "trop de liens symboliques";
    case ENAMETOOLONG:
      return "nom de fichier trop long";
    case ENOSPC:
      return "plus de place sur le disque";
    case EDQUOT:
      return "quota de disque dépassé";
    case EROFS:
      return "système de fichiers en lecture seule";
    case EFBIG:
      return "fichier trop grand";
    case EIO:
      return "erreur d'entrée-sortie";
    case ENOMEM:
      return "mémoire insuffisante";
    case E2BIG:
      return "liste d'arguments trop longue";
    // EMFILE is the per-process limit on open files and ENFILE the system-wide one; the user is
    // told the same thing for both.
    case EMFILE:
    case ENFILE:
      return "trop de fichiers ouverts";
    case EAGAIN:
      return "ressource momentanément indisponible";
    case EINTR:
      return "appel système interrompu";
    case ECHILD:
      return "aucun processus enfant à attendre";
    case EINVAL:
      return "argument invalide";
    default:
      // This covers any number without its own phrase, including one that is not a real error
      // number: 42, for example, gives "erreur système 42".
      return "erreur système " + std::to_string(error);
  }
}

}  // namespace update
