// "Device": what the program knows of the device, and which kind of device it is, which decides how
// its settings are sent.
(function () {
  'use strict';
  var DS = window.DeviceSettings;
  var $ = function (id) { return document.getElementById(id); };

  var panel = DS.addPanel({ id: 'device', title: 'Device', order: 90 });
  panel.innerHTML =
    '<dl class="device-info">' +
    '  <dt>Serial number</dt><dd id="info-sn">-</dd>' +
    '  <dt>Firmware</dt><dd id="info-fw">-</dd>' +
    '  <dt>Connected</dt><dd id="info-connected">-</dd>' +
    '</dl>' +
    '<label class="inline">Kind of device <select id="device-type"></select></label>' +
    '<p class="hint">Known devices are recognised by themselves. Change this only when settings do not reach the device.</p>';

  // The page is read anew for another kind of device; what changed is said once it is back.
  var CHANGED = 'qs.settings.kindChanged';
  function label(protocol) {
    return (DS.deviceTypes.filter(function (t) { return t.protocol === protocol; })[0] || {}).label || '';
  }

  $('device-type').addEventListener('change', function () {
    var change = { key: DS.device.key, before: DS.device.typeLabel, after: label($('device-type').value) };
    DS.setConfValue(3, 'Protocol', $('device-type').value);
    DS.saveProfile().then(function (ok) {
      if (!ok) { DS.status('The change could not be saved.', 'error'); return; }
      try { window.sessionStorage.setItem(CHANGED, JSON.stringify(change)); } catch (e) { /* said nowhere */ }
      window.location.reload();
    });
  });

  function sayChange(device) {
    var change = null;
    try {
      change = JSON.parse(window.sessionStorage.getItem(CHANGED) || 'null');
      window.sessionStorage.removeItem(CHANGED);
    } catch (e) { change = null; }
    if (!change || change.key !== device.key || change.after !== device.typeLabel) return;
    DS.showPanel('device');
    DS.status(DS.t('Kind of device changed from “{before}” to “{after}”: its settings now go to it the way ' +
      'this kind of device takes them.', { before: change.before, after: change.after }), 'ok');
  }

  DS.onReady(function (device) {
    sayChange(device);
    var info = device.info || {};
    $('info-sn').textContent = info.Sn || '-';
    $('info-fw').textContent = info.LastVersionNum || '-';
    $('info-connected').textContent = device.info ? 'Yes' : 'No';
    var select = $('device-type');
    select.textContent = '';
    DS.deviceTypes.forEach(function (t) {
      select.appendChild(DS.element('option', { value: t.protocol }, t.label));
    });
    select.value = device.protocol;
  });
})();
