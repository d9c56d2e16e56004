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

  $('device-type').addEventListener('change', function () {
    DS.setConfValue(3, 'Protocol', $('device-type').value);
    DS.saveProfile().then(function (ok) {
      if (ok) window.location.reload();
      else DS.status('The change could not be saved.', 'error');
    });
  });

  DS.onReady(function (device) {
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
