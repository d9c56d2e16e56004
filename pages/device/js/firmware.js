// The firmware view of the devices page: the selected device's version, an update from a package
// address or from an image file, and the update's progress in plain words. An update goes only to the
// device shown: the program refuses an image made for another model, and the user confirms first.
(function () {
  'use strict';

  var MESSAGES = {
    'downLoading': 'Downloading the firmware package...',
    'updating': 'Package ready. Updating the device - keep it connected.',
    'StartUpdate': 'Updating the device - keep it connected.',
    'updatefailed': 'The firmware update failed. The device was not changed, or it is waiting in its update mode: try again.',
    'url file is not captured': 'That address does not name a file.',
    'dirStr + fileName': 'The package was downloaded before; updating from it.',
    'downloadfailed': 'The firmware package could not be downloaded, so nothing was written. Check the address and the connection, then try again.',
    'downloadfailed:refused': 'The firmware package was not downloaded, so nothing was written: packages come only from the update servers of this program, over a secure connection, and this address is not one of them.',
    'downloadfailed:server': 'The server did not send the firmware package, so nothing was written. Check the address, then try again.',
    'downloadfailed:connection': 'The connection failed while downloading the firmware package, so nothing was written. Check the connection, then try again.',
    'downloadfailed:damaged': 'The downloaded firmware package is damaged or is not a firmware package, so nothing was written.',
    'downloadfailed:notsaved': 'The firmware package could not be saved in the program folder, so nothing was written. Check that the folder can be written and has room, then try again.',
    'busy': 'Another firmware update is running. Wait until it has ended, then try again.'
  };
  var FINAL = { 'updated': true, 'updatefailed': true, 'url file is not captured': true, 'downloadfailed': true,
    'busy': true, 'wrongmodel': true };

  function $(id) { return document.getElementById(id); }
  function t(text, values) {
    if (window.PageLanguage) return window.PageLanguage.t(text, values);
    return text.replace(/\{(\w+)\}/g, function (whole, name) { return values && name in values ? values[name] : whole; });
  }
  function modelName(key) {
    var model = window.DeviceModels.describe(key);
    return model.known ? model.name : t('a device of another model ({model})', { model: key });
  }

  var link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = 'css/firmware.css';
  document.head.appendChild(link);

  var section = document.createElement('section');
  section.className = 'part firmware';
  section.id = 'firmware';
  section.setAttribute('aria-labelledby', 'fw-title');
  section.innerHTML =
    '<h3 id="fw-title">Firmware</h3>' +
    '<p class="fw-version">Installed version: <span id="fw-version">-</span></p>' +
    '<div class="fw-row"><input type="url" id="fw-url" placeholder="Package address (https://...)" aria-label="Package address">' +
    '<button type="button" id="fw-download">Download and update</button></div>' +
    '<div class="fw-row"><input type="text" id="fw-file" placeholder="Image file" aria-label="Image file">' +
    '<button type="button" id="fw-choose">Choose...</button>' +
    '<button type="button" id="fw-local">Update from file</button></div>' +
    '<div class="confirm" id="fw-confirm" role="alertdialog" aria-labelledby="fw-question" hidden>' +
    '<p id="fw-question"></p>' +
    '<p class="fw-several" id="fw-several" hidden></p>' +
    '<p>Keep it connected until the update has ended. An image made for another model is refused.</p>' +
    '<div class="buttons"><button type="button" class="danger" id="fw-yes">Update</button>' +
    '<button type="button" id="fw-no">Cancel</button></div></div>' +
    '<p class="status" id="fw-status" role="status"></p>' +
    '<ol class="fw-progress" id="fw-progress" aria-live="polite"></ol>';
  var detail = $('device-detail') || $('detail');
  // Placed above the chosen device's Details fold (or its input log), which stay last.
  var inputHeading = $('input-log') ? $('input-log').previousElementSibling : null;
  var before = $('device-details') || (inputHeading && inputHeading.tagName === 'H3' ? inputHeading : null);
  if (detail) detail.insertBefore(section, before && before.parentNode === detail ? before : null);

  // The installed version follows the device shown by the page.
  function showVersion() { $('fw-version').textContent = ($('d-fw') && $('d-fw').textContent) || '-'; }
  if ($('d-fw') && typeof MutationObserver === 'function') {
    new MutationObserver(showVersion).observe($('d-fw'), { childList: true, characterData: true, subtree: true });
  }
  showVersion();

  var page = window.DevicesPage || { current: function () { return null; }, devices: function () { return []; },
    refresh: function () { return Promise.resolve(); }, onSelect: function () {} };
  var running = null;   // the device an update runs for
  var pending = null;   // what the user asked for, waiting for the confirmation
  var shownKey = null;

  function busy(on) {
    $('fw-download').disabled = on;
    $('fw-local').disabled = on;
    $('fw-choose').disabled = on;
  }

  function addStep(state, shown) {
    $('fw-status').textContent = '';
    var item = document.createElement('li');
    item.textContent = shown;
    item.dataset.state = state;
    $('fw-progress').appendChild(item);
  }

  function finish() {
    running = null;
    busy(false);
  }

  function progress(text) {
    // "wrongmodel:<model>" and "downloadfailed:<why>" carry their detail after the colon.
    var state = /^(wrongmodel|downloadfailed):/.test(text) ? text.substring(0, text.indexOf(':')) : text;
    // A refusal comes both as the request's answer and as a message: it is shown once.
    var last = $('fw-progress').lastElementChild;
    if (!running && FINAL[state] && last && last.dataset.state === state) return;
    var device = running || page.current();
    if (state === 'wrongmodel') {
      addStep(state, t('This image is for {image}, not for {device}. Nothing was written.',
        { image: modelName(text.substring(11)), device: device ? modelName(device.Version) : '-' }));
    } else if (state === 'updated') {
      // The device restarts with its new firmware: it is listed again to read the version it reports.
      // Two devices of one model are listed as one, and the update goes to the first of them: with a
      // second one connected, a version that did not change may be the other one's. A lone device that
      // reports the version it had was given that version again.
      var flashed = device;
      var before = flashed ? flashed.LastVersionNum : '';
      page.refresh().then(function () {
        var now = flashed && page.devices().filter(function (d) { return d.Version === flashed.Version; })[0];
        var several = Number(flashed && flashed.Connected) > 1 || Number(now && now.Connected) > 1;
        if (now && now.LastVersionNum && now.LastVersionNum !== before) {
          addStep(state, t('{device} now runs firmware version {version}.', { device: modelName(now.Version), version: now.LastVersionNum }));
        } else if (now && now.LastVersionNum && several) {
          addStep(state, t('The update ended, but {device} still reports firmware version {version}. ' +
            'With two devices of this model connected, the other one may have been updated: connect one at a time.',
            { device: modelName(now.Version), version: now.LastVersionNum }));
        } else if (now && now.LastVersionNum) {
          addStep(state, t('Done: {device} runs firmware version {version}, the same version as before the update.',
            { device: modelName(now.Version), version: now.LastVersionNum }));
        } else {
          addStep(state, t('{device} was updated. Connect it again to see its new version.', { device: flashed ? modelName(flashed.Version) : '-' }));
        }
        finish();
      });
      return;
    } else {
      addStep(state, MESSAGES[text] || MESSAGES[state] || text);
    }
    if (FINAL[state]) finish();
  }

  function call(request) {
    return new Promise(function (resolve) {
      if (typeof window.cefQuery !== 'function') { resolve({ ok: false, text: '' }); return; }
      window.cefQuery({
        request: JSON.stringify(request),
        onSuccess: function (text) { resolve({ ok: true, text: text }); },
        onFailure: function (code, text) { resolve({ ok: false, text: text }); }
      });
    });
  }

  function updateFromFile(path, keepSteps) {
    if (!keepSteps) $('fw-progress').textContent = '';
    // Progress and the outcome arrive as page messages; the request is answered only when refused.
    call({ FuncName: 'ExecuteUpdate--', FilePath: path, UpdateState: '1', DeviceVersion: $('fw-version').textContent,
      DeviceId: running.Version }).then(function (r) {
      if (!r.ok && r.text === 'busy') progress('busy');
    });
  }

  function download(url) {
    $('fw-progress').textContent = '';
    call({ FuncName: 'UpdateFirmware', downloadUrl: url, DeviceId: running.Version }).then(function (r) {
      if (!r.ok) {
        // The program also says most refusals as a page message; one step is shown for it.
        var last = $('fw-progress').lastElementChild;
        if (!last || !FINAL[last.dataset.state]) progress(r.text === 'busy' ? 'busy' : r.text);
      } else if (r.text !== 'start download') {
        // Downloaded before: the page goes on with that file.
        updateFromFile(r.text, true);
      }
    });
  }

  // Asks before anything is sent; the question names the device the update is for.
  function ask(kind, value) {
    var device = page.current();
    if (!device) return;
    pending = { kind: kind, value: value, device: device };
    $('fw-question').textContent = t('Update the firmware of {device}?', { device: modelName(device.Version) });
    // Devices of one model are one entry, and the update reaches only one of them: said before, not after.
    var several = Number(device.Connected) > 1;
    $('fw-several').hidden = !several;
    $('fw-several').textContent = several ? t('{count} devices of this model are connected. Only one of them is ' +
      'updated, and this page cannot choose which: connect only the one to update, then try again.',
      { count: device.Connected }) : '';
    $('fw-confirm').hidden = false;
    busy(true);
    $('fw-no').focus();
  }

  $('fw-no').addEventListener('click', function () {
    pending = null;
    $('fw-confirm').hidden = true;
    busy(false);
  });
  $('fw-yes').addEventListener('click', function () {
    var p = pending;
    pending = null;
    $('fw-confirm').hidden = true;
    if (!p) { busy(false); return; }
    running = p.device;
    if (p.kind === 'file') updateFromFile(p.value);
    else download(p.value);
  });

  $('fw-local').addEventListener('click', function () {
    var path = $('fw-file').value.trim();
    if (!path) { $('fw-status').textContent = t('Choose an image file first.'); return; }
    ask('file', path);
  });

  $('fw-download').addEventListener('click', function () {
    var url = $('fw-url').value.trim();
    if (!/^https?:\/\//.test(url)) { $('fw-status').textContent = t('Enter the package address, starting with https://'); return; }
    ask('url', url);
  });

  $('fw-choose').addEventListener('click', function () {
    call({ FuncName: 'OpenFileDialog' }).then(function (r) {
      if (r.ok && r.text) $('fw-file').value = r.text;
    });
  });

  // Each device starts with an empty form: nothing typed for one device is sent to another.
  var arrived = window.location.hash === '#firmware';
  page.onSelect(function (d) {
    // Opened from the start page's Updates card: the view is brought into sight once a device shows.
    if (arrived) {
      arrived = false;
      section.scrollIntoView();
    }
    if (d.Version === shownKey) return;
    shownKey = d.Version;
    $('fw-file').value = '';
    $('fw-url').value = '';
    $('fw-status').textContent = '';
    $('fw-confirm').hidden = true;
    pending = null;
    if (!running) {
      $('fw-progress').textContent = '';
      busy(false);
    }
  });
  if (page.current()) shownKey = page.current().Version;

  if (typeof window.setMessageCallback === 'function') {
    window.setMessageCallback('onUpdateFirmware', function (args) {
      var text = String(args[0]);
      // A refusal for being busy is answered to the request that was refused.
      if (text !== 'busy') progress(text);
      return true;
    });
  }
})();
