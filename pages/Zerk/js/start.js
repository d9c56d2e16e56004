// The start page's own buttons. Settings open in a small view of their own beside the main window.
(function () {
  'use strict';

  document.getElementById('settings-button').addEventListener('click', function () {
    if (typeof window.cefQuery !== 'function') {
      return;
    }
    var url = new URL('settings.html', window.location.href).href;
    window.cefQuery({
      request: JSON.stringify({ FuncName: 'OpenView', Url: url, width: 360, height: 300 }),
      onSuccess: function () {},
      onFailure: function () {}
    });
  });
}());
