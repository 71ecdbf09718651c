/*
 * Builds every French notice the user sees about updates, and turns a notice into a script that
 * draws a banner in the page. check_notice picks a notice from a check's outcome. banner_json
 * writes the notice as JSON, and update_banner_script appends that JSON to the function expression
 * BANNER_SCRIPT and closes the call. The banner's accept button navigates to INSTALL_ROUTE, which
 * is how a shown release leads to its installation.
 */
#include "update/notices.h"

#include <nlohmann/json.hpp>

#include "module/module.h"

namespace update {
namespace {

// A namespace-scope string built from the product name at static initialization. plain uses it as
// the title of every simple notice.
const std::string PRODUCT{module::PRODUCT_NAME};

Notice plain(std::string text) { return Notice{PRODUCT, std::move(text), std::nullopt}; }

// The script first removes any banner already shown under its element id, so evaluating it twice
// leaves one banner. Title and text are set through textContent, so they are never read as HTML.
// Without an accept label, the only button reads "Fermer" and the banner removes itself after
// 20000 ms. With a label, clicking disables that button and navigates to d.route.
constexpr std::string_view BANNER_SCRIPT = R"JS((function (d) {
  var id = "orva-update-banner";
  var old = document.getElementById(id);
  if (old) old.remove();
  var box = document.createElement("div");
  box.id = id;
  box.setAttribute("role", "alertdialog");
  box.setAttribute("aria-live", "assertive");
  box.style.cssText = "position:fixed;right:18px;bottom:18px;z-index:2147483000;max-width:400px;" +
    "box-sizing:border-box;padding:16px 18px;border-radius:14px;background:#0b2854;color:#fff;" +
    "font:14px/1.45 system-ui,sans-serif;box-shadow:0 14px 40px rgba(0,0,0,0.35);border-left:5px solid #d96a32;";
  var title = document.createElement("strong");
  title.style.cssText = "display:block;font-size:15px;margin-bottom:4px;";
  title.textContent = d.title;
  var text = document.createElement("div");
  text.style.cssText = "white-space:pre-wrap;max-height:180px;overflow-y:auto;opacity:0.92;";
  text.textContent = d.text;
  var row = document.createElement("div");
  row.style.cssText = "display:flex;justify-content:flex-end;gap:8px;margin-top:12px;";
  var buttonStyle = "border:none;border-radius:999px;padding:8px 16px;font:inherit;font-weight:700;" +
    "cursor:pointer;color:#fff;";
  var later = document.createElement("button");
  later.type = "button";
  later.style.cssText = buttonStyle + "background:rgba(255,255,255,0.14);";
  later.textContent = d.accept ? "Plus tard" : "Fermer";
  later.addEventListener("click", function () { box.remove(); });
  row.appendChild(later);
  if (d.accept) {
    var accept = document.createElement("button");
    accept.type = "button";
    accept.style.cssText = buttonStyle + "background:#d96a32;";
    accept.textContent = d.accept;
    accept.addEventListener("click", function () {
      accept.disabled = true;
      accept.textContent = "Préparation…";
      window.location.href = d.route;
    });
    row.appendChild(accept);
  } else {
    setTimeout(function () { if (box.isConnected) box.remove(); }, 20000);
  }
  box.appendChild(title);
  box.appendChild(text);
  box.appendChild(row);
  (document.body || document.documentElement).appendChild(box);
})()JS";

}  // namespace

Notice no_base_notice() {
  return plain(
      "Aucun serveur de mises à jour n'est connu de cette application. Connectez-vous à un serveur ORVA en "
      "https "
      "(menu de l'application), puis recommencez.");
}

Notice build_failure_notice(std::string_view error) {
  return plain("La recherche de mise à jour n'a pas pu démarrer : " + std::string(error));
}

Notice check_failure_notice(std::string_view error) {
  return plain("Le serveur des mises à jour ne répond pas : " + std::string(error));
}

Notice up_to_date_notice() { return plain(PRODUCT + " est à jour."); }

std::string release_notice_text(const Version& version, const Version& current,
                                const std::optional<std::string>& notes) {
  std::string text =
      "Version " + version.to_string() + " disponible (vous utilisez la " + current.to_string() + ").\n";
  // Absent notes and notes that are only white space are treated alike: no notes line is added.
  std::string_view trimmed = notes ? module::trim_white_space(*notes) : std::string_view();
  if (!trimmed.empty()) {
    text += trimmed;
    text += '\n';
  }
  text += "Vos documents et vos réglages sont conservés.";
  return text;
}

Notice release_notice(const Update& update) {
  return Notice{"Mise à jour de " + PRODUCT,
                release_notice_text(update.version, update.current_version, update.notes), "Mettre à jour"};
}

Notice progress_notice() {
  return Notice{"Mise à jour de " + PRODUCT,
                "Téléchargement et vérification en cours… L'application redémarrera toute seule.",
                std::nullopt};
}

Notice install_failure_notice(std::string_view error) {
  return plain("La mise à jour n'a pas pu être installée : " + std::string(error) +
               "\nL'application actuelle reste en place.");
}

std::optional<Notice> check_notice(const CheckOutcome& outcome, bool interactive) {
  using Kind = CheckOutcome::Kind;
  // Each case either returns or breaks, so for a non-interactive check every outcome but found
  // reaches the final nullopt.
  switch (outcome.kind) {
    case Kind::found:
      // A found outcome must carry an update, because it is dereferenced here without a check.
      return release_notice(*outcome.update);
    case Kind::no_base:
      if (interactive) return no_base_notice();
      break;
    case Kind::build_failed:
      if (interactive) return build_failure_notice(outcome.error);
      break;
    case Kind::check_failed:
      if (interactive) return check_failure_notice(outcome.error);
      break;
    case Kind::up_to_date:
      if (interactive) return up_to_date_notice();
      break;
  }
  return std::nullopt;
}

std::string banner_json(std::string_view title, std::string_view text,
                        std::optional<std::string_view> accept) {
  nlohmann::ordered_json object;
  object["title"] = std::string(title);
  object["text"] = std::string(text);
  // The key is written as null rather than omitted, so the object always has its four keys, in the
  // insertion order ordered_json keeps.
  object["accept"] = accept ? nlohmann::ordered_json(std::string(*accept)) : nlohmann::ordered_json(nullptr);
  object["route"] = std::string(INSTALL_ROUTE);
  // The output is compact (indent -1) and non-ASCII is left unescaped. Invalid UTF-8 in a title or
  // text is replaced instead of making dump throw.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string banner_json(const Notice& notice) {
  return banner_json(notice.title, notice.text,
                     notice.accept ? std::optional<std::string_view>(*notice.accept) : std::nullopt);
}

std::string_view update_banner_script_prefix() { return BANNER_SCRIPT; }

std::string update_banner_script(std::string_view json) {
  std::string script(BANNER_SCRIPT);
  script += json;
  // The JSON text becomes the argument of the call that the prefix leaves open: prefix +
  // {"title":…} + ");" runs the function once with that object.
  script += ");";
  return script;
}

}  // namespace update
