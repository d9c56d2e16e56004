// The page's own title bar: the window has no system frame, so dragging, minimising, maximising and
// closing go to the program through window.cefQuery. Outside the program (a plain browser) there is no
// cefQuery: the page still shows, and the buttons only say so.
(function () {
  'use strict';

  var body = document.body;
  var maximised = false;

  // Every page of the program has the same window buttons; they are made here, once for all pages.
  document.getElementById('titlebar').insertAdjacentHTML('beforeend',
    '<div class="window-buttons">' +
    '<button type="button" class="wbtn" id="btn-min" title="Minimise" aria-label="Minimise">' +
    '<svg viewBox="0 0 10 10"><path d="M1 5.5h8"/></svg></button>' +
    '<button type="button" class="wbtn" id="btn-max" title="Maximise" aria-label="Maximise">' +
    '<svg class="icon-max" viewBox="0 0 10 10"><rect x="1.5" y="1.5" width="7" height="7"/></svg>' +
    '<svg class="icon-restore" viewBox="0 0 10 10"><rect x="1.5" y="3.5" width="5" height="5"/>' +
    '<path d="M3.5 3.5v-2h5v5h-2"/></svg></button>' +
    '<button type="button" class="wbtn close" id="btn-close" title="Close" aria-label="Close">' +
    '<svg viewBox="0 0 10 10"><path d="M1.5 1.5l7 7M8.5 1.5l-7 7"/></svg></button>' +
    '</div>');

  // Looked up at each use: the program may install the bridge after this script has run.
  function bridge() {
    return typeof window.cefQuery === 'function';
  }

  function query(request, onSuccess) {
    if (!bridge()) {
      return false;
    }
    window.cefQuery({
      request: request,
      onSuccess: onSuccess || function () {},
      onFailure: function () {}
    });
    return true;
  }

  function setMaximised(on) {
    maximised = on;
    body.classList.toggle('maximised', on);
    var button = document.getElementById('btn-max');
    button.title = on ? 'Restore' : 'Maximise';
    button.setAttribute('aria-label', button.title);
  }

  // A page loaded into a window that fills the work area (maximised before this page, or by the last
  // run) offers to restore it.
  setMaximised(window.outerWidth >= screen.availWidth && window.outerHeight >= screen.availHeight);

  // The program answers neither of these two, so the page keeps the state itself.
  function toggleMaximised() {
    if (query(maximised ? 'restoreWindow' : 'maxsizeWindow')) {
      setMaximised(!maximised);
    }
  }

  document.getElementById('btn-min').addEventListener('click', function () {
    query('{"FuncName":"MinisizeWindow"}');
  });
  document.getElementById('btn-max').addEventListener('click', toggleMaximised);
  document.getElementById('btn-close').addEventListener('click', function () {
    query('{"FuncName":"CloseX"}');
  });

  // Dragging: the window moves by relative steps. One move is in flight at a time; steps that come
  // meanwhile add up and go with the next request.
  var titlebar = document.getElementById('titlebar');
  var dragging = false;
  var lastX = 0;
  var lastY = 0;
  var pendingX = 0;
  var pendingY = 0;
  var inFlight = false;

  function sendMove() {
    if (inFlight || (pendingX === 0 && pendingY === 0)) {
      return;
    }
    var request = 'MoveWindow,' + pendingX + ',' + pendingY + ',' + window.innerWidth + ',' + window.innerHeight;
    pendingX = 0;
    pendingY = 0;
    inFlight = true;
    window.cefQuery({
      request: request,
      onSuccess: function () { inFlight = false; sendMove(); },
      onFailure: function () { inFlight = false; }
    });
  }

  titlebar.addEventListener('mousedown', function (e) {
    if (!bridge() || maximised || e.button !== 0 || e.target.closest('.wbtn')) {
      return;
    }
    dragging = true;
    lastX = e.screenX;
    lastY = e.screenY;
    e.preventDefault();
  });
  window.addEventListener('mousemove', function (e) {
    if (!dragging) {
      return;
    }
    pendingX += e.screenX - lastX;
    pendingY += e.screenY - lastY;
    lastX = e.screenX;
    lastY = e.screenY;
    sendMove();
  });
  window.addEventListener('mouseup', function () {
    dragging = false;
  });
  titlebar.addEventListener('dblclick', function (e) {
    if (!e.target.closest('.wbtn')) {
      toggleMaximised();
    }
  });

  window.addEventListener('load', function () {
    if (!bridge()) {
      body.classList.add('no-bridge');
      var notice = document.getElementById('bridge-notice');
      if (notice) {
        notice.hidden = false;
      }
    }
  });
}());
