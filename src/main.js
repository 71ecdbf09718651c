// Behaviour of the launcher page: views, the saved servers, the check of the
// active server with its automatic retry, and the opening of the platform.
// Native code is reached only through the command bridge; every datum is
// written as plain text.
(function () {
  'use strict';

  // ---- Command bridge ------------------------------------------------------

  var bridge = window.__ORVA_MERALT__;
  var invoke =
    bridge && bridge.core && typeof bridge.core.invoke === 'function'
      ? bridge.core.invoke.bind(bridge.core)
      : null;

  // ---- Page state ----------------------------------------------------------

  var RUN_MARK = 'orva-meralt-desktop-auto';
  var PUBLIC_LABEL = 'ORVA Meralt — compte personnel';
  var STEP_LABELS = [
    'Adresse valide et sécurisée (HTTPS)',
    'Serveur Web ORVA joignable',
    'Service de données (Backend) disponible',
  ];

  var state = null;
  var autoPending = false;
  var retryDelay = 15;
  var retryTimer = null;
  var countdown = null;
  var openServer = null;
  var backdropTimer = null;
  // The sentence said when an opening of the platform hid this window: news
  // of that moment, which has gone stale once the window is brought back.
  var openingNote = null;

  function $(selector, root) {
    return (root || document).querySelector(selector);
  }

  function $$(selector, root) {
    return Array.prototype.slice.call((root || document).querySelectorAll(selector));
  }

  var result = $('[data-result]');
  var drawer = $('#server-settings');
  var backdrop = $('.kp-backdrop');
  var toggle = $('[data-settings-toggle]');

  // Creates one element with its classes and its text.
  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  // The text of a rejection: the commands reject with a French sentence.
  // Anything else is a fault of this page, whose own text is not the user's.
  function errorText(error) {
    if (typeof error === 'string') return error;
    return 'Une erreur inattendue est survenue. Fermez puis rouvrez ORVA Meralt.';
  }

  function call(name, args) {
    return invoke(name, args || {});
  }

  // ---- Text functions ------------------------------------------------------

  function say(text) {
    result.textContent = text ? String(text) : '';
  }

  // Says a sentence about an opening of the platform, which hides this window.
  function sayOpening(text) {
    say(text);
    openingNote = result.textContent;
  }

  // The sentence of an opening goes once this window is back before the user.
  function dropOpeningNote() {
    if (openingNote !== null && result.textContent === openingNote) say('');
    openingNote = null;
  }

  function view(name) {
    document.body.setAttribute('data-view', name);
  }

  function currentView() {
    return document.body.getAttribute('data-view');
  }

  function hostOf(text) {
    if (text === undefined || text === null) return '';
    try {
      return new URL(text).host;
    } catch (e) {
      return String(text);
    }
  }

  function initials(label) {
    var text = label ? String(label) : 'O';
    var words = text
      .replace(/[^\p{L}\p{N} ]/gu, ' ')
      .replace(/^ +| +$/g, '')
      .split(/\s+/);
    var letters = words
      .slice(0, 2)
      .map(function (word) {
        return Array.from(word)[0] || '';
      })
      .join('')
      .toUpperCase();
    return letters || 'O';
  }

  function ago(seconds) {
    if (!seconds) return 'jamais vérifié';
    var diff = Math.max(0, Date.now() / 1000 - seconds);
    if (diff < 60) return 'à l’instant';
    if (diff < 3600) return 'il y a ' + Math.round(diff / 60) + ' min';
    if (diff < 86400) return 'il y a ' + Math.round(diff / 3600) + ' h';
    return new Date(seconds * 1000).toLocaleDateString('fr-FR', {
      day: 'numeric',
      month: 'short',
      year: 'numeric',
    });
  }

  // ---- Derived values ------------------------------------------------------

  function servers() {
    return state && Array.isArray(state.servers) ? state.servers : [];
  }

  function active() {
    if (!state) return null;
    var list = servers();
    for (var i = 0; i < list.length; i++) {
      if (list[i].url === state.active) return list[i];
    }
    return null;
  }

  function displayName(profile) {
    return profile.label ? profile.label : hostOf(profile.url);
  }

  function offlineReady() {
    var profile = active();
    return !!profile && Number(profile.last_opened) !== 0;
  }

  // ---- Network pill --------------------------------------------------------

  function renderNetwork() {
    var pill = $('[data-net]');
    var online = navigator.onLine;
    pill.classList.toggle('is-offline', !online);
    $('span', pill).textContent = online ? 'Réseau disponible' : 'Hors connexion';
  }

  // ---- Diagnostic lists ----------------------------------------------------

  function drawSteps(list, states, message) {
    list.hidden = false;
    list.textContent = '';
    STEP_LABELS.forEach(function (label, i) {
      var item = el('li', null, label);
      if (states) item.setAttribute('data-state', states[i]);
      list.appendChild(item);
    });
    if (states) list.appendChild(el('li', 'is-summary', message));
  }

  // Brings the element into the window (or into the drawer, which scrolls on
  // its own), moving as little as needed.
  function reveal(element) {
    element.scrollIntoView({ block: 'nearest' });
  }

  function renderDiag(list, diagnostic) {
    var d = diagnostic || {};
    drawSteps(
      list,
      [
        d.address_ok ? 'ok' : 'bad',
        !d.address_ok ? 'skip' : d.web_ok ? 'ok' : 'bad',
        !d.web_ok ? 'skip' : d.backend_ok ? 'ok' : 'bad',
      ],
      d.message
    );
    // The results below the form, and above all their last line, in view.
    reveal(list);
    reveal(list.lastChild);
  }

  function pendingDiag(list) {
    drawSteps(list, null);
  }

  // ---- Home card and status ------------------------------------------------

  function renderVersion() {
    $('[data-version]').textContent = 'v' + state.version + ' · ' + state.os;
  }

  function renderHome() {
    var profile = active();
    if (!profile) return;
    var name = displayName(profile);
    $('[data-active-label]').textContent = name;
    // A server never reached reads "jamais vérifié", not "dernière connexion
    // réussie : jamais vérifié".
    $('[data-active-host]').textContent =
      profile.url +
      ' · ' +
      (profile.last_ok ? 'dernière connexion réussie : ' + ago(profile.last_ok) : ago(0));
    $('[data-active-initials]').textContent = initials(name);
    $('[data-auto-open]').checked = state.auto_open === true;
    $('[data-open] span').textContent = state.platform_open
      ? 'Revenir à la plateforme'
      : 'Ouvrir la plateforme';
  }

  function setStatus(kind, title, detail) {
    $('.kp-status').setAttribute('data-status', kind);
    $('[data-status-title]').textContent = title;
    $('[data-status-detail]').textContent = detail ? String(detail) : '';
    var quiet = kind === 'ok' || kind === 'checking';
    $('[data-offline-hint]').hidden = quiet;
    var ready = offlineReady();
    $('[data-open-offline]').hidden = !ready;
    $('[data-offline-never]').hidden = ready;
  }

  // ---- Check of the active server and its retry ----------------------------

  function stopRetry() {
    if (retryTimer !== null) clearTimeout(retryTimer);
    if (countdown !== null) clearInterval(countdown);
    retryTimer = null;
    countdown = null;
    // No stale countdown stays on screen once no retry is pending.
    $('[data-retry-in]').textContent = '';
  }

  function scheduleRetry() {
    stopRetry();
    var left = retryDelay;
    var target = $('[data-retry-in]');
    target.textContent = 'dans ' + left + ' s';
    countdown = setInterval(function () {
      left -= 1;
      target.textContent = 'dans ' + left + ' s';
    }, 1000);
    retryTimer = setTimeout(function () {
      if (countdown !== null) clearInterval(countdown);
      countdown = null;
      retryTimer = null;
      recheck();
    }, retryDelay * 1000);
    retryDelay = Math.min(60, retryDelay * 2);
  }

  // Returns whether the active server is fully available. A rejection of the
  // state reload after a successful check propagates to the caller.
  async function checkActive() {
    stopRetry();
    setStatus('checking', 'Vérification de la connexion…', hostOf(state && state.active));
    var diagnostic;
    try {
      diagnostic = await call('check_active');
    } catch (error) {
      setStatus('down', 'Vérification impossible', errorText(error));
      return false;
    }
    if (diagnostic.web_ok && diagnostic.backend_ok) {
      // A success ends the retry cycle, also one armed by an overlapping check.
      stopRetry();
      retryDelay = 15;
      setStatus('ok', 'Serveur disponible', diagnostic.message);
      state = await call('desktop_state');
      renderHome();
      if (autoPending) {
        autoPending = false;
        await openPlatform('home', true);
      }
      return true;
    }
    if (diagnostic.web_ok) {
      setStatus('degraded', 'Service de données indisponible', diagnostic.message);
    } else {
      setStatus(
        'down',
        navigator.onLine ? 'Serveur injoignable' : 'Ce PC est hors connexion',
        diagnostic.message
      );
    }
    scheduleRetry();
    return false;
  }

  // A check whose outcome nobody waits for: a failed state reload shows nothing.
  function recheck() {
    checkActive().catch(function () {});
  }

  // ---- Opening the platform ------------------------------------------------

  async function openPlatform(target, automatic) {
    try {
      await call('open_platform', { target: target });
    } catch (error) {
      say(errorText(error));
      view('home');
      return false;
    }
    if (automatic) {
      sayOpening(
        'ORVA Meralt ouvert automatiquement. Cette fenêtre reste disponible pour changer de serveur.'
      );
    } else {
      say('');
    }
    return true;
  }

  // ---- Views ---------------------------------------------------------------

  function showHome() {
    view('home');
    renderHome();
    recheck();
  }

  async function refresh() {
    state = await call('desktop_state');
    renderVersion();
    if (servers().length === 0) view('first');
    else showHome();
  }

  // Reads the run mark and writes it; a storage that throws counts as not tried.
  function alreadyTried() {
    var tried;
    try {
      tried = window.sessionStorage.getItem(RUN_MARK) === '1';
    } catch (e) {
      return false;
    }
    try {
      window.sessionStorage.setItem(RUN_MARK, '1');
    } catch (e) {
      // ignored
    }
    return tried;
  }

  async function start() {
    renderNetwork();
    if (!invoke) {
      view('first');
      say('Ouvrez cet écran dans ORVA Meralt.');
      $$('button, input').forEach(function (control) {
        control.disabled = true;
      });
      return;
    }

    state = await call('desktop_state');
    renderVersion();
    if (state.os !== 'macOS') $('[data-open] kbd').textContent = 'Ctrl+O';

    if (servers().length === 0) {
      view('first');
      setTimeout(function () {
        $('[data-first-address]').focus();
      }, 50);
      return;
    }

    var tried = alreadyTried();
    if (state.auto_open === true && !state.platform_open && !tried) {
      view('splash');
      var profile = active();
      $('[data-splash-host]').textContent =
        profile && profile.label ? profile.label : hostOf(state.active);
      autoPending = true;
      if (await checkActive()) return;
      view('home');
      renderHome();
      // "Rester sur cet écran" during the first check cancels the offline
      // opening as well.
      if (autoPending && offlineReady()) {
        autoPending = false;
        if (await openPlatform('home', true)) {
          sayOpening(
            'Serveur injoignable : ORVA Meralt affiche la dernière copie gardée sur ce PC (consultation seulement).'
          );
        }
      }
      return;
    }

    showHome();
  }

  // ---- A refused change ----------------------------------------------------

  // A change the application refused after making it (a settings file that
  // cannot be written keeps the change in memory until the next save): the
  // page reloads what the application holds and draws it as after a change
  // that went through, and the sentence stays where the user is looking. A
  // test-and-save gives its result list (`list`), which already holds the
  // sentence; the other changes put it in the message line and, while the
  // drawer covers that, in the drawer's result line too.
  async function showRefusal(error, list) {
    var text = errorText(error);
    var before = JSON.stringify(state);
    try {
      state = await call('desktop_state');
    } catch (e) {
      // The last state received stays.
    }
    if (JSON.stringify(state) !== before) {
      renderServers();
      if (servers().length > 0) showHome();
      else view('first');
    }
    var line = list && list.offsetParent !== null ? list : null;
    if (!list || !line) {
      say(text);
      reveal(result);
    }
    if (!line && drawerOpen()) {
      line = $('[data-diag]');
      line.hidden = false;
      line.textContent = '';
      line.appendChild(el('li', 'is-summary', text));
    }
    if (line) {
      reveal(line);
      reveal(line.lastChild);
    }
  }

  // ---- Servers drawer ------------------------------------------------------

  // Open from the moment it is asked to open: it slides in at the next frame,
  // which a busy or hidden window may draw late.
  function drawerOpen() {
    return drawer.getAttribute('aria-hidden') === 'false';
  }

  function openDrawer() {
    renderServers();
    if (backdropTimer !== null) clearTimeout(backdropTimer);
    backdropTimer = null;
    backdrop.hidden = false;
    requestAnimationFrame(function () {
      if (drawer.getAttribute('aria-hidden') === 'false') drawer.classList.add('is-open');
    });
    drawer.setAttribute('aria-hidden', 'false');
    toggle.setAttribute('aria-expanded', 'true');
    setTimeout(function () {
      $('[data-server]').focus();
    }, 120);
  }

  function closeDrawer() {
    drawer.classList.remove('is-open');
    drawer.setAttribute('aria-hidden', 'true');
    toggle.setAttribute('aria-expanded', 'false');
    if (backdropTimer !== null) clearTimeout(backdropTimer);
    backdropTimer = setTimeout(function () {
      backdropTimer = null;
      backdrop.hidden = true;
    }, 220);
  }

  function checkLine(profile, isActive) {
    // A server never checked reads "Jamais vérifié", not "Vérifié jamais vérifié".
    var checked = profile.last_ok ? 'vérifié ' + ago(profile.last_ok) : ago(0);
    if (isActive) return 'Actif · ' + checked;
    var line = checked.charAt(0).toUpperCase() + checked.slice(1);
    if (Number(profile.last_latency_ms) !== 0) line += ' · ' + profile.last_latency_ms + ' ms';
    return line;
  }

  function removeButton(profile, name) {
    var button = el('button', 'kp-icon');
    var disarmTimer = null;
    button.type = 'button';
    button.setAttribute('aria-label', 'Retirer ' + name);

    function disarm() {
      disarmTimer = null;
      button.setAttribute('data-confirm', '');
      button.textContent = '🗑';
      button.title = 'Retirer';
    }
    disarm();

    button.addEventListener('click', async function () {
      if (button.getAttribute('data-confirm') !== '1') {
        button.setAttribute('data-confirm', '1');
        button.textContent = '?';
        button.title = 'Cliquer de nouveau pour confirmer';
        disarmTimer = setTimeout(disarm, 3000);
        return;
      }
      if (disarmTimer !== null) clearTimeout(disarmTimer);
      disarm();
      try {
        state = await call('remove_server', { url: profile.url });
      } catch (error) {
        await showRefusal(error);
        return;
      }
      renderServers();
      if (servers().length > 0) showHome();
      else view('first');
    });
    return button;
  }

  function renderServers() {
    var list = $('[data-server-list]');
    list.textContent = '';
    if (servers().length === 0) {
      list.appendChild(el('p', null, 'Aucun serveur enregistré.'));
      return;
    }
    servers().forEach(function (profile) {
      var isActive = profile.url === state.active;
      var name = displayName(profile);
      var row = el('div', isActive ? 'kp-srv is-active' : 'kp-srv');
      row.appendChild(el('span', 'kp-srv__avatar', initials(name)));

      var text = el('div');
      text.appendChild(el('strong', null, name));
      text.appendChild(el('small', null, profile.url));
      text.appendChild(el('small', null, checkLine(profile, isActive)));
      row.appendChild(text);

      var actions = el('div', 'kp-srv__actions');
      if (!isActive) {
        var use = el('button', 'kp-btn is-small is-ghost', 'Utiliser');
        use.type = 'button';
        use.addEventListener('click', async function () {
          if (state && state.platform_open) {
            say('Fermez d’abord la fenêtre de la plateforme pour changer de serveur.');
            return;
          }
          try {
            state = await call('select_server', { url: profile.url });
          } catch (error) {
            await showRefusal(error);
            return;
          }
          renderServers();
          showHome();
        });
        actions.appendChild(use);
      }

      var edit = el('button', 'kp-icon', '✎');
      edit.type = 'button';
      edit.title = 'Modifier';
      edit.setAttribute('aria-label', 'Modifier ' + name);
      edit.addEventListener('click', function () {
        $('[data-server]').value = profile.url;
        $('[data-server-label]').value = profile.label || '';
        $('[data-server]').focus();
      });
      actions.appendChild(edit);
      actions.appendChild(removeButton(profile, name));

      row.appendChild(actions);
      list.appendChild(row);
    });
  }

  // ---- Test and save -------------------------------------------------------

  async function testAndSave(address, name, list, buttons) {
    buttons.forEach(function (button) {
      button.disabled = true;
    });
    pendingDiag(list);
    try {
      var reply = await call('save_server', { address: address, label: name });
      var d = reply.diagnostic;
      renderDiag(list, d);
      if (!d.address_ok || !d.web_ok || !d.backend_ok) return false;
      state = reply.state;
      return true;
    } catch (error) {
      renderDiag(list, {
        address_ok: false,
        web_ok: false,
        backend_ok: false,
        message: errorText(error),
      });
      await showRefusal(error, list);
      return false;
    } finally {
      buttons.forEach(function (button) {
        button.disabled = false;
      });
    }
  }

  // ---- First-run view ------------------------------------------------------

  function chooseMode(mode) {
    $$('[data-mode]').forEach(function (tab) {
      tab.setAttribute('aria-selected', tab.getAttribute('data-mode') === mode ? 'true' : 'false');
    });
    $$('[data-mode-panel]').forEach(function (panel) {
      panel.hidden = panel.getAttribute('data-mode-panel') !== mode;
    });
  }

  async function usePublic(button) {
    var saved = await testAndSave(openServer, PUBLIC_LABEL, $('[data-open-diag]'), [button]);
    if (!saved) {
      say(
        'Le serveur des comptes personnels ne répond pas. Vérifiez votre connexion Internet et réessayez.'
      );
    }
    return saved;
  }

  function enableModes(info) {
    var server = info ? info.open_server : null;
    if (typeof server !== 'string' || server === '') return;
    openServer = server;
    $('[data-mode-tabs]').hidden = false;
    $('[data-open-host]').textContent = hostOf(server);
    chooseMode('personal');

    var signup = $('[data-open-account-go]');
    signup.addEventListener('click', async function () {
      if (!(await usePublic(signup))) return;
      try {
        await call('open_signup');
      } catch (error) {
        say(errorText(error));
        return;
      }
      showHome();
      sayOpening('Inscription ouverte : adresse, code reçu par e-mail, puis mot de passe.');
    });

    var login = $('[data-open-account-login]');
    login.addEventListener('click', async function () {
      if (!(await usePublic(login))) return;
      var opened = await openPlatform('home', true);
      showHome();
      if (opened) sayOpening('Connectez-vous avec votre adresse e-mail et votre mot de passe.');
    });
  }

  function addTiles(info) {
    var box = $('[data-pages]');
    var pages = info && Array.isArray(info.pages) ? info.pages : [];
    pages.forEach(function (page) {
      var id = page[0];
      if (id === 'home') return;
      var tile = el('button', 'kp-tile');
      tile.type = 'button';
      tile.appendChild(el('b', null, '›'));
      tile.appendChild(el('span', null, page[1]));
      tile.addEventListener('click', function () {
        openPlatform(id);
      });
      box.appendChild(tile);
    });
  }

  // ---- Event wiring --------------------------------------------------------

  $$('[data-mode]').forEach(function (tab) {
    tab.addEventListener('click', function () {
      chooseMode(tab.getAttribute('data-mode'));
    });
  });

  toggle.addEventListener('click', function () {
    if (drawerOpen()) closeDrawer();
    else openDrawer();
  });

  $$('[data-drawer-close]').forEach(function (closer) {
    closer.addEventListener('click', closeDrawer);
  });

  var probe = $('[data-probe]');
  var diag = $('[data-diag]');
  probe.addEventListener('click', async function () {
    probe.disabled = true;
    pendingDiag(diag);
    try {
      renderDiag(diag, await call('probe_server', { address: $('[data-server]').value }));
    } catch (e) {
      // The pending steps stay.
    }
    probe.disabled = false;
  });

  $('[data-server-form]').addEventListener('submit', async function (event) {
    event.preventDefault();
    if (!invoke) return;
    var address = $('[data-server]');
    var label = $('[data-server-label]');
    var saved = await testAndSave(address.value, label.value, diag, [$('[data-test]'), probe]);
    if (!saved) return;
    address.value = '';
    label.value = '';
    renderServers();
    showHome();
    say('Serveur vérifié et enregistré sur ce PC.');
  });

  var firstForm = $('[data-first-form]');
  firstForm.addEventListener('submit', async function (event) {
    event.preventDefault();
    if (!invoke) return;
    var saved = await testAndSave(
      $('[data-first-address]').value,
      $('[data-first-label]').value,
      $('[data-first-diag]'),
      [$('button[type="submit"]', firstForm)]
    );
    if (!saved) return;
    say('Serveur vérifié et enregistré. Ouverture de ORVA Meralt…');
    await openPlatform('home', true);
    showHome();
  });

  $('[data-open]').addEventListener('click', function () {
    openPlatform('home');
  });

  $('[data-open-offline]').addEventListener('click', function () {
    openPlatform('home');
  });

  $('[data-recheck]').addEventListener('click', function () {
    retryDelay = 15;
    recheck();
  });

  $('[data-cancel-auto]').addEventListener('click', function () {
    autoPending = false;
    dropOpeningNote();
    showHome();
  });

  var autoOpen = $('[data-auto-open]');
  autoOpen.addEventListener('change', async function () {
    var on = autoOpen.checked;
    try {
      state = await call('set_auto_open', { enabled: on });
    } catch (error) {
      await showRefusal(error);
      return;
    }
    say(
      on
        ? 'ORVA Meralt s’ouvrira automatiquement au prochain démarrage.'
        : 'Cet écran s’affichera au prochain démarrage.'
    );
  });

  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') {
      if (drawerOpen()) closeDrawer();
      return;
    }
    if (
      (event.ctrlKey || event.metaKey) &&
      typeof event.key === 'string' &&
      event.key.toLowerCase() === 'o' &&
      currentView() === 'home'
    ) {
      event.preventDefault();
      openPlatform('home');
    }
  });

  window.addEventListener('offline', renderNetwork);
  window.addEventListener('online', function () {
    renderNetwork();
    if (currentView() === 'home') {
      retryDelay = 15;
      recheck();
    }
  });

  // ---- Hooks for native code -----------------------------------------------

  window.showServerSettings = function () {
    if (!state) return;
    // Brought back after an automatic opening: the home view, where the
    // server stands now, rather than a splash whose opening has ended.
    dropOpeningNote();
    if (currentView() === 'splash' && !autoPending) showHome();
    openDrawer();
  };

  window.refreshDesktopState = function () {
    if (state) {
      dropOpeningNote();
      refresh().catch(function (error) {
        say(errorText(error));
      });
    }
  };

  // ---- Load ----------------------------------------------------------------

  if (invoke) {
    call('module_info').then(addTiles, function () {});
    call('module_info').then(enableModes, function () {});
  }

  start().catch(function (error) {
    view('first');
    say(errorText(error));
  });
})();
