// The settings view. Choices are kept in the page's storage and given to the program each time the
// view opens, so the program follows what the user chose last.
(function () {
  'use strict';

  var TRAY_KEY = 'settings.trayOpen';
  var status = document.getElementById('settings-status');

  function query(request) {
    return new Promise(function (resolve) {
      if (typeof window.cefQuery !== 'function') {
        resolve(null);
        return;
      }
      window.cefQuery({
        request: JSON.stringify(request),
        onSuccess: function (text) { resolve({ ok: true, text: text }); },
        onFailure: function (code, text) { resolve({ ok: false, text: text }); }
      });
    });
  }

  function say(text, isError) {
    status.textContent = text;
    status.classList.toggle('error', !!isError);
  }

  // Tray: on = "EnableTray" (a click on the icon or its Open entry shows the window), off = "DisableTray".
  var trayOpen = document.getElementById('tray-open');
  function applyTray(on) {
    return query({ FuncName: 'TrayFun', TrayFunName: on ? 'EnableTray' : 'DisableTray' }).then(function (r) {
      if (!r) {
        say('Opened outside the program: settings have no effect here.', true);
      } else if (!r.ok) {
        say('The tray setting could not be changed.', true);
      }
      return r;
    });
  }
  trayOpen.checked = localStorage.getItem(TRAY_KEY) !== 'off';
  trayOpen.addEventListener('change', function () {
    localStorage.setItem(TRAY_KEY, trayOpen.checked ? 'on' : 'off');
    applyTray(trayOpen.checked).then(function (r) {
      if (r && r.ok) say(trayOpen.checked ? 'The tray icon opens the window.' : 'The tray icon no longer opens the window.');
    });
  });
  applyTray(trayOpen.checked);

  // Language: the section shows once the pages' texts come in more than one language (see
  // settings.language.* above); until then there is nothing to choose.
  window.settingsView = { languageSection: document.getElementById('language-setting'),
                          languageChoice: document.getElementById('language-choice') };

  document.getElementById('view-close').addEventListener('click', function () {
    query({ FuncName: 'CloseView' });
  });
}());
