// The device models this page set knows: a device's key names its model. Mice have keys in the range
// 25A7FA00-25A7FAFF; every other device is a keyboard. A key the list does not know still gets a
// plain name of its kind.
(function () {
  'use strict';

  var known = {
    '258A1001': 'QS Gaming Keyboard',
    '25A7FA60': 'QS Gaming Mouse'
  };

  function isMouse(key) {
    var n = parseInt(key, 16);
    return /^[0-9a-f]{1,8}$/i.test(key) && n >= 0x25A7FA00 && n <= 0x25A7FAFF;
  }

  window.DeviceModels = {
    describe: function (key) {
      var text = String(key || '');
      var kind = isMouse(text) ? 'mouse' : 'keyboard';
      var name = known[text.toUpperCase()];
      return { key: text, kind: kind, known: !!name, name: name || (kind === 'mouse' ? 'Mouse' : 'Keyboard') };
    },
    // Small drawings of the two kinds, for lists and headings.
    icon: function (kind) {
      return kind === 'mouse'
        ? '<svg viewBox="0 0 24 24"><rect x="6" y="2.5" width="12" height="19" rx="6"/><path d="M12 2.5v7M6 9.5h12"/></svg>'
        : '<svg viewBox="0 0 24 24"><rect x="2" y="6" width="20" height="12" rx="2"/>' +
          '<path d="M5.5 9.5h1M8.5 9.5h1M11.5 9.5h1M14.5 9.5h1M17.5 9.5h1M5.5 12h1M8.5 12h1M11.5 12h1M14.5 12h1M17.5 12h1M7.5 14.5h9"/></svg>';
    }
  };
}());
