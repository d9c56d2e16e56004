// The devices page: the connected devices by name, the chosen one's DPI stages, its reset, this
// computer's mouse settings, its details, and the device input as it arrives. The program's answers
// are shown in plain words next to what the user did.
(function () {
  'use strict';

  var devices = [];
  var current = null;
  var isSimulated = false;
  var selectHandlers = [];

  // Resolves with {ok, text}; the program does not answer some requests (no device listed), so a
  // request that gets nothing resolves with ok = null after a while.
  function call(request, waitMs) {
    return new Promise(function (resolve) {
      if (typeof window.cefQuery !== 'function') {
        resolve({ ok: null, text: '' });
        return;
      }
      var timer = setTimeout(function () { resolve({ ok: null, text: '' }); }, waitMs || 2000);
      window.cefQuery({
        request: JSON.stringify(request),
        onSuccess: function (text) { clearTimeout(timer); resolve({ ok: true, text: text }); },
        onFailure: function (code, text) { clearTimeout(timer); resolve({ ok: false, text: text }); }
      });
    });
  }

  function $(id) { return document.getElementById(id); }

  function say(id, text, kind) {
    var el = $(id);
    el.textContent = text;
    el.className = 'status' + (kind ? ' ' + kind : '');
  }

  function describe(d) { return window.DeviceModels.describe(d.Version); }

  // A text in the page's language; "{name}" parts are filled from values (and translated too).
  function t(text, values) {
    if (window.PageLanguage) return window.PageLanguage.t(text, values);
    return text.replace(/\{(\w+)\}/g, function (whole, name) { return values && name in values ? values[name] : whole; });
  }

  // ---- the list ----

  // Whether the devices are the simulator's: asked once, they are marked wherever they are named.
  var simulated = null;
  function library() {
    if (!simulated) {
      simulated = call({ FuncName: 'GetDeviceLibrary' }, 1500).then(function (r) { return r.ok && r.text === 'simulated'; });
    }
    return simulated;
  }

  function simulatedBadge() {
    var badge = document.createElement('span');
    badge.className = 'badge simulated';
    badge.textContent = 'Simulated';
    badge.title = 'Made up by the device simulator, not hardware';
    return badge;
  }

  function listDevices() {
    return Promise.all([library(), call({ FuncName: 'GetDevicesList' }, 1500)]).then(function (answers) {
      var r = answers[1];
      isSimulated = answers[0];
      devices = [];
      if (r.ok) {
        try { devices = JSON.parse(r.text); } catch (e) { devices = []; }
        if (!Array.isArray(devices)) devices = [];
      }
      renderList();
    });
  }

  function settingsAddress(d) {
    return 'Zerk-730RGB/setting.html?key=' + encodeURIComponent(d.Version);
  }

  function renderList() {
    var list = $('device-list');
    list.textContent = '';
    $('no-devices').hidden = devices.length > 0;
    devices.forEach(function (d) {
      var model = describe(d);
      var li = document.createElement('li');
      li.dataset.key = d.Version;
      li.className = model.kind;
      li.tabIndex = 0;
      li.setAttribute('role', 'button');
      var icon = document.createElement('span');
      icon.className = 'device-icon';
      icon.setAttribute('aria-hidden', 'true');
      icon.innerHTML = window.DeviceModels.icon(model.kind);
      var text = document.createElement('span');
      text.className = 'device-text';
      var name = document.createElement('span');
      name.className = 'device-name';
      name.textContent = model.name;
      var key = document.createElement('small');
      key.className = 'device-key';
      key.textContent = model.key;
      var settings = document.createElement('a');
      settings.className = 'settings-link';
      settings.href = settingsAddress(d);
      settings.textContent = 'Settings';
      settings.title = 'Keys, buttons, DPI and lighting of ' + model.name;
      var line = document.createElement('span');
      line.className = 'device-line';
      line.appendChild(key);
      if (isSimulated) line.appendChild(simulatedBadge());
      line.appendChild(settings);
      text.appendChild(name);
      text.appendChild(line);
      li.title = model.name;
      li.appendChild(icon);
      li.appendChild(text);
      li.addEventListener('click', function (e) {
        if (!e.target.closest('.settings-link')) select(d);
      });
      li.addEventListener('keydown', function (e) {
        if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); select(d); }
      });
      list.appendChild(li);
    });
    // The device chosen before, else the one the page was opened for (coming back from its settings).
    var wanted = current ? current.Version : (new URLSearchParams(window.location.search).get('key') || '').toUpperCase();
    var again = devices.filter(function (d) { return d.Version === wanted; })[0];
    if (again) select(again);
    else if (devices.length) select(devices[0]);
    else {
      current = null;
      $('device-detail').hidden = true;
    }
  }

  // ---- the chosen device ----

  function select(d) {
    current = d;
    var model = describe(d);
    Array.prototype.forEach.call($('device-list').children, function (li) {
      li.classList.toggle('selected', li.dataset.key === d.Version);
    });
    $('device-detail').hidden = false;
    $('d-icon').innerHTML = window.DeviceModels.icon(model.kind);
    $('d-icon').className = 'device-icon ' + model.kind;
    $('d-name').textContent = model.name;
    $('d-key').textContent = model.key;
    $('d-simulated').hidden = !isSimulated;
    $('d-settings').href = settingsAddress(d);
    $('d-sn').textContent = d.Sn || 'not reported';
    $('d-fw').textContent = d.LastVersionNum || 'not reported';
    $('d-read').textContent = d.ReadDevice === 'EnableRead' ? 'Yes' : 'No';
    $('d-id').textContent = d.DeviceId || 'not reported';
    $('reset-confirm').hidden = true;
    $('reset').disabled = false;
    say('reset-result', '');
    say('settings-result', '');
    var mouse = model.kind === 'mouse';
    $('device-dpi').hidden = !mouse;
    $('desktop-mouse').hidden = !mouse;
    if (mouse) readMouse();
    selectHandlers.forEach(function (h) { h(d); });
  }

  function parseConfig(text) {
    // "name:value,..." where a value may itself hold commas: split at the known names.
    var names = ['reporVal', 'curDpi', 'DpiXVal', 'DpiYVal', 'lightVal', 'jittersVal', 'soundVal',
      'defaultMouseAccel', 'defaultScrollLinesX', 'defaultMouseSpeed', 'defaultMouseDoubleClick', 'defaultScrollLinesY'];
    var out = {};
    names.forEach(function (name, i) {
      var start = text.indexOf(name + ':');
      if (start < 0) return;
      start += name.length + 1;
      var end = i + 1 < names.length ? text.indexOf(',' + names[i + 1] + ':', start) : text.length;
      out[name] = text.substring(start, end < 0 ? text.length : end);
    });
    return out;
  }

  // This computer's mouse settings, then the DPI stages the mouse holds.
  function readMouse() {
    var d = current;
    return call({ FuncName: 'GetWindowsMouseConfig', Version: d.Version }).then(function (r) {
      if (current !== d) return null;
      if (!r.ok) {
        say('dpi-status', 'The mouse did not answer. Check that it is connected, then choose it again.', 'error');
        say('settings-result', 'This computer\'s mouse settings could not be read.', 'error');
        return null;
      }
      showControls(window.MouseSettings.controls(parseConfig(r.text || '')));
      return window.DpiStages.read(call, d.Version, window.DpiStages.count).then(function (dpi) {
        if (current !== d) return;
        if (!dpi) say('dpi-status', 'The mouse did not answer. Check that it is connected, then choose it again.', 'error');
        else showDpi(dpi.stages, dpi.inUse);
      });
    });
  }

  function showDpi(values, inUse) {
    var list = $('dpi-slots');
    list.textContent = '';
    var any = false;
    values.forEach(function (dpi, i) {
      var li = document.createElement('li');
      li.dataset.slot = String(i);
      var x = dpi.x;
      var y = dpi.y;
      var label = document.createElement('span');
      label.className = 'slot-label';
      label.textContent = t('Stage {n}', { n: i + 1 });
      var value = document.createElement('span');
      value.className = 'slot-value';
      if (x > 0) {
        any = true;
        value.textContent = x === y ? x + ' DPI' : x + ' x ' + y + ' DPI';
      } else {
        value.textContent = 'not set';
        li.classList.add('unset');
      }
      li.appendChild(label);
      li.appendChild(value);
      if (i === inUse) {
        li.classList.add('in-use');
        var mark = document.createElement('span');
        mark.className = 'slot-mark';
        mark.textContent = 'in use';
        li.appendChild(mark);
      }
      list.appendChild(li);
    });
    say('dpi-status', any ? '' : 'The mouse reported no DPI values.', any ? '' : 'error');
  }

  function showControls(c) {
    $('s-speed').value = c.speed;
    $('s-accel').value = c.accel;
    $('s-dbl').value = c.doubleClick;
    $('s-lines').value = c.lines;
    $('s-page').checked = c.page;
    $('s-lines').disabled = c.page;
    $('s-chars').value = c.chars > 0 ? c.chars : '';  // 0: nothing here holds it
  }

  // ---- this computer's mouse settings ----

  var SETTINGS = {
    speed: { func: 'ModifyWindowAcceleratedSpeed', what: 'Pointer speed' },
    accel: { func: 'modifyMouseAcce', what: 'Acceleration' },
    doubleClick: { func: 'modifyMouseDoubleClick', what: 'Double-click speed' },
    lines: { func: 'ModifyMouseScrollLines', what: 'Wheel lines' },
    page: { func: 'ModifyMouseScrollLines', what: 'Wheel lines' },
    chars: { func: 'modifyMouseScrollLinesX', what: 'Sideways wheel characters' }
  };

  function numberFor(name, input) {
    if (name === 'page') return input.checked ? window.MouseSettings.PAGE_SCROLL : parseInt($('s-lines').value, 10) || 3;
    return parseInt(input.value, 10);
  }

  Array.prototype.forEach.call(document.querySelectorAll('[data-setting]'), function (input) {
    input.addEventListener('change', function () {
      var name = input.dataset.setting;
      var setting = SETTINGS[name];
      var num = numberFor(name, input);
      if (isNaN(num) || num < 0) {
        say('settings-result', t('{what}: enter a whole number.', { what: setting.what }), 'error');
        return;
      }
      if (name === 'page') $('s-lines').disabled = input.checked;
      say('settings-result', 'Saving…');
      call({ FuncName: setting.func, Num: num }).then(function (r) {
        if (r.ok) {
          if (name === 'accel') window.MouseSettings.rememberAccel(num);
          say('settings-result', t('{what} saved.', { what: setting.what }), 'ok');
        } else if (r.ok === false) {
          say('settings-result', t('{what} could not be changed.', { what: setting.what }), 'error');
        } else {
          say('settings-result', t('{what}: the program did not answer.', { what: setting.what }), 'error');
        }
      });
    });
  });

  // ---- reset, after the user confirmed it ----

  $('reset').addEventListener('click', function () {
    if (!current) return;
    $('reset-name').textContent = describe(current).name;
    $('reset-confirm').hidden = false;
    $('reset').disabled = true;
    say('reset-result', '');
    $('reset-no').focus();
  });
  $('reset-no').addEventListener('click', function () {
    $('reset-confirm').hidden = true;
    $('reset').disabled = false;
  });
  // The device forgot its settings, so its profile does too: else its settings page would go on
  // showing them and the next change there would write them back. The macros stay, on no key.
  // Resolves with whether the profile holds no settings now.
  var DEVICE_SECTIONS = ['Mode', 'Dpi', 'Lighting', 'KeyColors'];
  function forgetSettings(d) {
    var path = '/profile_' + String(d.Version).toUpperCase() + '.xml';
    return call({ FuncName: 'ReadFileToStr', FilePath: path, Xpath: '/Configuration' }, 4000).then(function (r) {
      if (r.ok === false) return true;  // no profile yet
      var doc = r.ok ? new DOMParser().parseFromString(r.text, 'application/xml') : null;
      if (!doc || doc.getElementsByTagName('parsererror').length || !doc.documentElement ||
          doc.documentElement.nodeName !== 'Configuration') return false;
      Array.prototype.forEach.call(doc.documentElement.children, function (section) {
        if (DEVICE_SECTIONS.indexOf(section.nodeName) < 0) return;
        while (section.firstChild) section.removeChild(section.firstChild);
        // A mode keeps its number; the settings' own attributes go.
        Array.prototype.slice.call(section.attributes).forEach(function (a) {
          if (!(section.nodeName === 'Mode' && a.name === 'Index')) section.removeAttribute(a.name);
        });
      });
      return call({ FuncName: 'ModifyFileFromStr', FilePath: path,
        ContentStr: new XMLSerializer().serializeToString(doc) }, 4000).then(function (w) { return w.ok === true; });
    });
  }

  $('reset-yes').addEventListener('click', function () {
    var d = current;
    // The question goes and the pane shrinks under the user's scroll position: the result is brought
    // into sight, again once the mouse's stages are shown anew above it.
    function inSight() { if (current === d) $('reset-result').scrollIntoView({ block: 'nearest' }); }
    $('reset-confirm').hidden = true;
    say('reset-result', 'Resetting…');
    inSight();
    call({ FuncName: 'RestDevice', Version: d.Version }, 5000).then(function (r) {
      return r.ok ? forgetSettings(d).then(function (forgotten) { return { ok: true, forgotten: forgotten }; }) : r;
    }).then(function (r) {
      $('reset').disabled = false;
      if (current !== d) return;
      if (r.ok && r.forgotten) say('reset-result', 'Done: the device is back to its factory settings.', 'ok');
      else if (r.ok) {
        say('reset-result', 'The device is back to its factory settings, but its saved settings could not be ' +
          'cleared: its settings page still shows the old ones.', 'error');
      } else say('reset-result', 'The device could not be reset. Check that it is still connected.', 'error');
      inSight();
      // The mouse's DPI stages are the factory's now.
      if (r.ok && describe(d).kind === 'mouse') readMouse().then(inSight);
    });
  });

  $('refresh').addEventListener('click', listDevices);

  // ---- device input ----

  function two(n) { return (n < 10 ? '0' : '') + n; }

  // A report arrives as one text of comma-separated hexadecimal bytes.
  function showInput(text) {
    var log = $('input-log');
    var bytes = String(text).split(',').filter(function (b) { return b.trim() !== ''; }).map(function (b) {
      var v = b.trim().replace(/^0x/i, '');
      return (v.length < 2 ? '0' + v : v).toUpperCase();
    });
    var now = new Date();
    var item = document.createElement('li');
    var time = document.createElement('time');
    time.textContent = two(now.getHours()) + ':' + two(now.getMinutes()) + ':' + two(now.getSeconds());
    var data = document.createElement('span');
    data.className = 'bytes';
    data.textContent = bytes.join(' ');
    item.appendChild(time);
    item.appendChild(data);
    log.insertBefore(item, log.firstChild);
    while (log.children.length > 50) log.removeChild(log.lastChild);
  }

  $('input-clear').addEventListener('click', function () { $('input-log').textContent = ''; });

  if (typeof window.setMessageCallback === 'function') {
    window.setMessageCallback('onDeviceData', function (args) {
      showInput(args[0]);
      return true;
    });
    window.setMessageCallback('devicesChanged', function () {
      listDevices();
      return true;
    });
  }

  // For the other views of this page (firmware): the chosen device, the list, and a new reading of it.
  window.DevicesPage = {
    current: function () { return current; },
    devices: function () { return devices.slice(); },
    refresh: listDevices,
    onSelect: function (handler) { selectHandlers.push(handler); }
  };

  listDevices();
})();
