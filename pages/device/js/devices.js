// The devices page: lists the connected devices, shows one's identity and DPI, resets it, reads and
// changes the desktop's mouse settings, and shows the device input as it arrives.
(function () {
  'use strict';

  var devices = [];
  var current = null;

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

  function listDevices() {
    return call({ FuncName: 'GetDevicesList' }, 1500).then(function (r) {
      devices = [];
      if (r.ok) {
        try { devices = JSON.parse(r.text); } catch (e) { devices = []; }
      }
      renderList();
    });
  }

  function renderList() {
    var list = $('device-list');
    list.textContent = '';
    $('no-devices').hidden = devices.length > 0;
    devices.forEach(function (d) {
      var li = document.createElement('li');
      li.dataset.key = d.Version;
      li.textContent = d.Version;
      var small = document.createElement('small');
      small.textContent = d.ReadDevice === 'EnableRead' ? 'input channel' : 'settings';
      li.appendChild(small);
      var settings = document.createElement('a');
      settings.className = 'settings-link';
      settings.href = 'Zerk-730RGB/setting.html?key=' + encodeURIComponent(d.Version);
      settings.textContent = 'Settings';
      li.appendChild(settings);
      li.addEventListener('click', function () { select(d); });
      list.appendChild(li);
    });
    var again = current && devices.filter(function (d) { return d.Version === current.Version; })[0];
    if (again) select(again);
    else if (devices.length) select(devices[0]);
    else $('detail').hidden = true;
  }

  function select(d) {
    current = d;
    Array.prototype.forEach.call($('device-list').children, function (li) {
      li.classList.toggle('selected', li.dataset.key === d.Version);
    });
    $('detail').hidden = false;
    $('d-name').textContent = d.Version;
    $('d-sn').textContent = d.Sn || '-';
    $('d-fw').textContent = d.LastVersionNum || '-';
    $('d-id').textContent = d.DeviceId || '-';
    $('reset-result').textContent = '';
    readDpi();
    readMouseConfig();
  }

  function readDpi() {
    if (!current) return Promise.resolve();
    return call({ FuncName: 'ReadDevicesDpiVal', Version: current.Version, DpiIndex: $('d-dpi-slot').value })
      .then(function (r) {
        var dpi = {};
        try { dpi = JSON.parse(r.text); } catch (e) { dpi = {}; }
        $('d-dpi').textContent = dpi.DpiXVal ? dpi.DpiXVal + ' x ' + dpi.DpiYVal : '-';
      });
  }

  // "name:value,..." where a value may itself hold commas: split at the known names.
  function parseConfig(text) {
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

  function readMouseConfig() {
    if (!current) return Promise.resolve();
    return call({ FuncName: 'GetWindowsMouseConfig', Version: current.Version }).then(function (r) {
      var c = parseConfig(r.text || '');
      $('s-accel').value = c.defaultMouseAccel || '0';
      $('s-chars').value = c.defaultScrollLinesX || '3';
      $('s-speed').value = Math.max(0, Math.min(11, parseInt(c.defaultMouseSpeed || '5', 10)));
      $('s-dbl').value = Math.max(0, Math.min(11, parseInt(c.defaultMouseDoubleClick || '5', 10)));
      $('s-lines').value = c.defaultScrollLinesY || '3';
    });
  }

  Array.prototype.forEach.call(document.querySelectorAll('[data-func]'), function (input) {
    input.addEventListener('change', function () {
      call({ FuncName: input.dataset.func, Num: parseInt(input.value, 10) }).then(function (r) {
        $('settings-result').textContent = r.text || '';
      });
    });
  });

  $('reset').addEventListener('click', function () {
    if (!current) return;
    call({ FuncName: 'RestDevice', Version: current.Version }).then(function (r) {
      $('reset-result').textContent = r.text;
    });
  });
  $('d-dpi-slot').addEventListener('change', readDpi);
  $('refresh').addEventListener('click', listDevices);

  // Device input arrives as a list holding one text of comma-separated hexadecimal bytes.
  if (typeof window.setMessageCallback === 'function') {
    window.setMessageCallback('onDeviceData', function (args) {
      var log = $('input-log');
      var item = document.createElement('li');
      item.textContent = String(args[0]);
      log.insertBefore(item, log.firstChild);
      while (log.children.length > 50) log.removeChild(log.lastChild);
      return true;
    });
    window.setMessageCallback('devicesChanged', function () {
      listDevices();
      return true;
    });
  }

  listDevices();
})();
