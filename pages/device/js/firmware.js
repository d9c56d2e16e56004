// The firmware view of the devices page: the selected device's version, an update from a package
// address or from an image file in the program folder, and the update's progress in plain words.
(function () {
  'use strict';

  var MESSAGES = {
    'downLoading': 'Downloading the firmware package...',
    'updating': 'Package ready. Updating the device - keep it connected.',
    'StartUpdate': 'Updating the device - keep it connected.',
    'updated': 'The firmware was updated.',
    'updatefailed': 'The firmware update failed. The device was not changed, or it is waiting in its update mode: try again.',
    'url file is not captured': 'That address does not name a file.',
    'dirStr + fileName': 'The package was downloaded before; updating from it.'
  };
  var FINAL = { 'updated': true, 'updatefailed': true, 'url file is not captured': true };

  function $(id) { return document.getElementById(id); }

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
    '<div class="fw-row"><input type="text" id="fw-file" placeholder="Image file in the program folder" aria-label="Image file">' +
    '<button type="button" id="fw-local">Update from file</button></div>' +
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

  function busy(on) {
    $('fw-download').disabled = on;
    $('fw-local').disabled = on;
  }

  function progress(text) {
    var shown = MESSAGES[text] || text;
    // The steps are listed; the status line is for what the user typed.
    $('fw-status').textContent = '';
    var item = document.createElement('li');
    item.textContent = shown;
    item.dataset.state = text;
    $('fw-progress').appendChild(item);
    if (FINAL[text]) busy(false);
    if (text === 'updated' && typeof window.cefQuery === 'function') {
      // The device restarts with its new firmware: list it again to show the new version.
      var refresh = $('refresh');
      if (refresh) setTimeout(function () { refresh.click(); }, 300);
    }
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
    busy(true);
    if (!keepSteps) $('fw-progress').textContent = '';
    // Progress and the outcome arrive as page messages; this request has no answer of its own.
    if (typeof window.cefQuery === 'function') {
      window.cefQuery({ request: JSON.stringify({ FuncName: 'ExecuteUpdate--', FilePath: path,
        UpdateState: '1', DeviceVersion: $('fw-version').textContent, DeviceId: '' }),
        onSuccess: function () {}, onFailure: function () {} });
    }
  }

  $('fw-local').addEventListener('click', function () {
    var path = $('fw-file').value.trim();
    if (!path) { $('fw-status').textContent = 'Enter the name of an image file in the program folder.'; return; }
    updateFromFile(path);
  });

  $('fw-download').addEventListener('click', function () {
    var url = $('fw-url').value.trim();
    if (!/^https?:\/\//.test(url)) { $('fw-status').textContent = 'Enter the package address, starting with https://'; return; }
    busy(true);
    $('fw-progress').textContent = '';
    call({ FuncName: 'UpdateFirmware', downloadUrl: url }).then(function (r) {
      if (!r.ok) {
        if (!$('fw-progress').children.length) progress(r.text);
        busy(false);
      } else if (r.text !== 'start download') {
        // Downloaded before: the page goes on with that file.
        updateFromFile(r.text, true);
      }
    });
  });

  if (typeof window.setMessageCallback === 'function') {
    window.setMessageCallback('onUpdateFirmware', function (args) {
      progress(String(args[0]));
      return true;
    });
  }
})();
