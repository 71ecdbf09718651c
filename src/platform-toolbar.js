/*
 * ORVA desktop shell: platform page add-on.
 *
 * Injected into every page of the platform windows, after the frozen object
 * window.ORVADesktopShell. Adds a "Connexion serveur…" link that leads back to
 * the launcher's server list: in the page's account menu panel when there is
 * one, else as a small fixed button at the bottom right. The link only
 * navigates; the shell intercepts its route.
 */
(function () {
  "use strict";

  var shell = window.ORVADesktopShell;
  var route =
    shell && typeof shell.settingsRoute === "string" && shell.settingsRoute !== ""
      ? shell.settingsRoute
      : "/__orva_desktop_server_settings__";

  function mount() {
    if (document.getElementById("orva-desktop-server")) {
      return;
    }
    var panel = document.getElementsByClassName("orva-app__menu-panel")[0];
    var link = document.createElement("a");
    link.id = "orva-desktop-server";
    link.setAttribute("href", route);
    link.textContent = "Connexion serveur…";
    if (panel) {
      panel.insertBefore(link, panel.lastElementChild);
      return;
    }
    link.setAttribute(
      "style",
      "position:fixed;right:12px;bottom:12px;z-index:2000;border:1px solid #cbd0dd;border-radius:20px;padding:6px 12px;color:#0b2545;background:#fff;font:600 12px system-ui;text-decoration:none"
    );
    if (document.body) {
      document.body.appendChild(link);
    }
  }

  if (document.readyState === "complete") {
    mount();
  } else {
    window.addEventListener("load", function onLoad() {
      window.removeEventListener("load", onLoad);
      mount();
    });
  }
})();
