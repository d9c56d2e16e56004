// The settings view. Choices are kept in the program's settings (conf.ini), where they outlive the
// temporary folder; the start page gives the tray choice to the program at every start.
(function () {
  'use strict';

  var TRAY_KEY = 'settings.trayOpen';  // where earlier versions kept the choice
  var TRAY_CONF = 'TrayOpen';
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
  var legacy = null;
  try { legacy = localStorage.getItem(TRAY_KEY); } catch (e) { legacy = null; }
  trayOpen.disabled = true;
  query({ FuncName: 'ReadConf', KeyName: TRAY_CONF }).then(function (r) {
    var kept = r && r.ok ? r.text : legacy;
    trayOpen.checked = kept !== 'off';
    trayOpen.disabled = false;
    if (r && !r.ok && legacy) query({ FuncName: 'WriteConf', KeyName: TRAY_CONF, WriteData: legacy });
  });
  trayOpen.addEventListener('change', function () {
    var on = trayOpen.checked;
    query({ FuncName: 'WriteConf', KeyName: TRAY_CONF, WriteData: on ? 'on' : 'off' }).then(function (kept) {
      return applyTray(on).then(function (r) {
        if (!r || !r.ok) return;
        if (kept && !kept.ok) say('The choice applies now but could not be kept for the next start.', true);
        else say(on ? 'The tray icon opens the window.' : 'The tray icon no longer opens the window.');
      });
    });
  });

  // Language: the section shows once the pages' texts come in more than one language (see
  // settings.language.* above); until then there is nothing to choose.
  window.settingsView = { languageSection: document.getElementById('language-setting'),
                          languageChoice: document.getElementById('language-choice') };

  document.getElementById('view-close').addEventListener('click', function () {
    query({ FuncName: 'CloseView' });
  });
}());
