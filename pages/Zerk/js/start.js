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

// The mouse buttons the user set up work from the start, not only after their page is opened again:
// the program keeps no key map of its own between runs.
(function () {
  'use strict';

  if (typeof window.cefQuery !== 'function') {
    return;
  }
  function call(request, then) {
    window.cefQuery({
      request: JSON.stringify(request),
      onSuccess: function (text) { then(text); },
      onFailure: function () {}
    });
  }
  // The tray choice of the settings view holds from the start.
  call({ FuncName: 'ReadConf', KeyName: 'TrayOpen' }, function (value) {
    if (value === 'off') call({ FuncName: 'TrayFun', TrayFunName: 'DisableTray' }, function () {});
  });
  call({ FuncName: 'ReadFileToStr', FilePath: '/mousebuttons.xml', Xpath: '/map' }, function (text) {
    var doc = new DOMParser().parseFromString(text || '', 'application/xml');
    if (doc.getElementsByTagName('parsererror').length || !doc.documentElement ||
        doc.documentElement.nodeName !== 'map') {
      return;
    }
    call({ FuncName: 'RefreshVirtualDrive', VirtualStr: new XMLSerializer().serializeToString(doc) },
         function () {});
  });
}());
