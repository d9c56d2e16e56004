// Lighting to music, a view of the lighting panel. Starts the program's music and shows the spectrum that the program sends
// to this page ("OnRGBMusicData", 257 levels of 0..100 from low to high notes) as bars. The spectrum
// reaches only the music window (the page at its bare address); that window passes the bar levels on to
// the device's settings page, which turns them into the device's lights: a colour per key on keyboards,
// the lighting colour on mice. One frame is in flight at a time, so the device sets the pace.
(function () {
  'use strict';
  var DS = window.DeviceSettings;
  var $ = function (id) { return document.getElementById(id); };
  var BARS = 32;
  var QUIET_MS = 1000;  // no spectrum for this long: the music has ended

  // The style of this view lives beside it.
  var style = document.createElement('link');
  style.rel = 'stylesheet';
  style.href = 'css/music.css';
  document.head.appendChild(style);

  // The program sends the spectrum only to this page at exactly its own address, without "?key=...".
  // Opened that way (as a window of its own) the page is the music view alone; opened for a device it
  // is a view of the lighting panel whose button opens that window.
  var params = new URLSearchParams(window.location.search);
  var forDevice = /^[0-9A-F]{1,16}$/i.test(params.get('key') || '');
  var musicAddress = window.location.origin + window.location.pathname;
  var panel = document.createElement('div');
  panel.className = 'music-view';
  var lighting = document.getElementById('panel-lighting');
  if (!forDevice) {
    document.body.classList.add('music-only');
    document.getElementById('device-title').textContent = 'Lighting to music';
    document.getElementById('panels').appendChild(panel);
    // A window of its own: its close button closes only this window.
    window.addEventListener('click', function (e) {
      if (!e.target.closest || !e.target.closest('#btn-close')) return;
      e.stopPropagation();
      DS.call({ FuncName: 'CloseView' }, 200);
    }, true);
  } else if (lighting) {
    lighting.appendChild(panel);
  } else {
    DS.addPanel({ id: 'music', title: 'Lighting', order: 45 }).appendChild(panel);
  }
  panel.innerHTML =
    '<h3>Lighting to music</h3>' +
    '<p class="hint">Play the music and the lights follow it: low notes on the left, high notes on the right.</p>' +
    '<div class="music-bars" id="music-bars" role="img" aria-label="Spectrum of the music"' +
    (forDevice ? ' hidden' : '') + '></div>' +
    '<div class="buttons"><button type="button" class="apply" id="music-play">Play music</button>' +
    '<span class="music-state" id="music-state" role="status"></span></div>';

  // Harmonic ranges of the bars: one harmonic each at the low end, widening towards the high notes.
  var edges = [1];
  for (var i = 1; i <= BARS; i++) {
    edges.push(Math.min(257, Math.max(edges[i - 1] + 1, Math.round(Math.pow(2, i * 8 / BARS)))));
  }
  edges[BARS] = 257;
  var bars = [];
  for (var b = 0; b < BARS; b++) {
    var bar = document.createElement('span');
    bar.className = 'music-bar';
    $('music-bars').appendChild(bar);
    bars.push(bar);
  }

  // The engine lets the timers of a page out of sight (the main window closed to the tray) run once a
  // second at most; a worker's timers keep their time. Timers here go through one where it can be made.
  var later = (function () {
    var worker = null, waiting = {}, next = 1;
    function made() {
      if (worker !== null) return worker;
      worker = false;
      try {
        var source = 'onmessage = function (e) { setTimeout(function () { postMessage(e.data.id); }, e.data.ms); };';
        worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
        worker.onmessage = function (e) {
          var run = waiting[e.data];
          delete waiting[e.data];
          if (run) run();
        };
        // A worker that could not start: what waits on it runs on the page's own timers instead.
        worker.onerror = function () {
          worker = false;
          var left = waiting;
          waiting = {};
          Object.keys(left).forEach(function (id) { setTimeout(left[id], 0); });
        };
      } catch (e) { worker = false; }
      return worker;
    }
    // Runs fn after ms; returns what cancels it.
    return function (fn, ms) {
      if (!made()) {
        var timer = setTimeout(fn, ms);
        return function () { clearTimeout(timer); };
      }
      var id = next++;
      waiting[id] = fn;
      worker.postMessage({ id: id, ms: ms });
      return function () { delete waiting[id]; };
    };
  })();

  var quietTimer = null;
  var lastHeard = 0;
  var playing = false;
  // The music window and the device's settings page are pages of the same program and origin.
  var channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('qs-music-levels') : null;

  function state(text, kind) {
    var el = $('music-state');
    el.textContent = text;
    el.className = 'music-state' + (kind ? ' ' + kind : '');
  }

  // The loudest level of each bar's harmonics, 0..100.
  function barLevels(levels) {
    var tops = [];
    for (var b = 0; b < BARS; b++) {
      var top = 0;
      for (var k = edges[b]; k < edges[b + 1] && k < levels.length; k++) top = Math.max(top, levels[k] || 0);
      tops.push(Math.max(0, Math.min(100, top)));
    }
    return tops;
  }

  // The bars are redrawn at most 25 times a second: the eye sees no more, and each redraw costs.
  var SHOW_MS = 40;
  var lastShown = 0;
  var lastPassed = 0;  // the levels last passed on to the device's page
  function show(tops) {
    var now = Date.now();
    if (tops.length && now - lastShown < SHOW_MS) return;
    lastShown = now;
    for (var b = 0; b < BARS; b++) {
      var top = tops[b] || 0;
      if (bars[b].dataset.level === String(top)) continue;
      // At least a line at the bottom, as for silence.
      bars[b].style.transform = 'scaleY(' + Math.max(top, 1) / 100 + ')';
      bars[b].dataset.level = String(top);
    }
  }

  function ended() {
    playing = false;
    state('The music has ended.');
    if (forDevice) lights.stop();
    else show([]);
  }

  function heard(tops) {
    if (forDevice) lights.follow(tops);
    else show(tops);
    if (!playing) {
      playing = true;
      if (!forDevice) state('Playing: the spectrum follows the music.', 'ok');
      else if (DS.device && DS.device.info) state('Playing: the lights of the device follow the music.', 'ok');
      else state('Playing. This device is not connected, so its lights do not follow the music.', 'error');
    }
    // One timer for the quiet, not one for each message: it looks again when it finds the music went on.
    lastHeard = Date.now();
    if (!quietTimer) quietTimer = later(quiet, QUIET_MS);
  }

  function quiet() {
    var left = lastHeard + QUIET_MS - Date.now();
    if (left > 0) { quietTimer = later(quiet, left); return; }
    quietTimer = null;
    ended();
  }

  function received(args) {
    var levels;
    try { levels = JSON.parse(args[0]).data; } catch (e) { return; }
    if (!Array.isArray(levels)) return;
    var tops = barLevels(levels);
    // The device's page gets the levels at the pace of the bars, more than its lights can take (one
    // frame every FRAME_MS): each message wakes that page and the program between them.
    var now = Date.now();
    if (channel && now - lastPassed >= SHOW_MS) {
      lastPassed = now;
      channel.postMessage(tops);
    }
    heard(tops);
  }

  // ---- The device's lights ----------------------------------------------------------------------

  // Frames go out no faster than this, and never while the last one is still on its way.
  var FRAME_MS = 80;
  // Rows lit from the bottom of each column, green at the bottom, amber in the middle, red on top.
  var ROW_COLOURS = ['FF2020', 'FF2020', 'FFA000', 'FFA000', '20E040', '20E040'];

  var lights = {
    latest: null, busy: false, lastSent: 0, timer: null, active: false, frames: 0, sent: 0,
    follow: function (tops) {
      if (!DS.device || !DS.device.info) return;  // not connected: nothing to light
      this.latest = tops;
      this.active = true;
      this.pump();
    },
    pump: function () {
      var self = this;
      if (self.busy || !self.active || !self.latest || self.timer) return;
      var wait = self.lastSent + FRAME_MS - Date.now();
      if (wait > 0) { self.timer = later(function () { self.timer = null; self.pump(); }, wait); return; }
      var tops = self.latest;
      self.latest = null;
      self.busy = true;
      self.lastSent = Date.now();
      self.send(frame(tops)).then(function (ok) {
        self.busy = false;
        if (ok) { self.frames++; self.sent++; }
        if (ok === false && self.active) state('The device did not take the music lighting.', 'error');
        if (self.active) self.pump();
        else if (self.restoreWhenIdle) self.restore();
      });
    },
    send: function (f) {
      return DS.call(f, 15000).then(function (r) { return r.ok; });
    },
    stop: function () {
      this.active = false;
      this.latest = null;
      if (this.timer) { this.timer(); this.timer = null; }
      if (!DS.device || !DS.device.info || !this.frames) return;
      this.restoreWhenIdle = true;
      if (!this.busy) this.restore();
    },
    // The device's own lighting again, as the profile keeps it.
    restore: function () {
      this.restoreWhenIdle = false;
      this.frames = 0;
      var request = savedLighting();
      if (request) this.send(request);
    }
  };

  function hex2(n) { return ('0' + (n & 0xFF).toString(16)).slice(-2).toUpperCase(); }

  // The level of the bars under a key column (21 columns across the 32 bars, low notes on the left).
  function columnLevel(tops, column) {
    var from = Math.floor(column * BARS / 21), to = Math.max(from + 1, Math.floor((column + 1) * BARS / 21));
    var top = 0;
    for (var b = from; b < to; b++) top = Math.max(top, tops[b] || 0);
    return top;
  }

  function frame(tops) {
    var device = DS.device;
    if (device.kind === 'keyboard') {
      var list = [];
      DS.keys.matrix.forEach(function (k) {
        if (!k) return;
        // A column of six keys: 0..6 of them lit by its level.
        var lit = Math.round(columnLevel(tops, k.column) * 6 / 100);
        if (k.row >= 6 - lit) list.push(k.matrix + '#' + ROW_COLOURS[k.row]);
      });
      return { FuncName: 'WriteRGBDevice', Version: device.key, DriverVersion: device.protocol, Data: JSON.stringify(list) };
    }
    // A mouse has one colour: red for the low notes, green for the middle, blue for the high ones,
    // each as bright as its part of the music is loud.
    var third = function (from, to) {
      var top = 0;
      for (var b = from; b < to; b++) top = Math.max(top, tops[b] || 0);
      return Math.round(top * 255 / 100);
    };
    var colour = hex2(third(0, 11)) + hex2(third(11, 22)) + hex2(third(22, BARS));
    return effectRequest('1', '2', '4', colour);
  }

  function effectRequest(effect, speed, brightness, colour) {
    var protocol = DS.device.protocol;
    return { FuncName: 'WriteDevice', Version: DS.device.key, DriverVersion: protocol, Index: '42',
      Task: DS.lighting.effectTask(protocol, effect, speed, brightness, colour),
      TaskType: protocol === 'W1.0' ? 'LED' : 'Lights', TaskCount: '1', TaskDelay: '0', TaskManner: '0' };
  }

  function savedLighting() {
    if (DS.device.kind === 'keyboard') {
      var list = [];
      Array.prototype.forEach.call(DS.section('KeyColors').getElementsByTagName('Key'), function (k) {
        var name = k.getAttribute('Name') || '';
        var colour = (k.getAttribute('Color') || '').toUpperCase();
        if (DS.keys.byMatrix[name] && /^[0-9A-F]{6}$/.test(colour)) list.push(name + '#' + colour);
      });
      return { FuncName: 'WriteRGBDevice', Version: DS.device.key, DriverVersion: DS.device.protocol, Data: JSON.stringify(list) };
    }
    var light = DS.section('Lighting');
    var colour = light.getAttribute('Color') || '';
    return effectRequest(light.getAttribute('Effect') || '1', light.getAttribute('Speed') || '2',
      light.getAttribute('Brightness') || '4', /^[0-9A-F]{6}$/i.test(colour) ? colour.toUpperCase() : 'FF0000');
  }

  if (forDevice && channel) channel.onmessage = function (e) { if (Array.isArray(e.data)) heard(e.data); };

  // Leaving the page while the music lights the device: the music window, which stays, gives the
  // device its own lighting back, as this page would have when the music ended.
  if (forDevice && channel) window.addEventListener('pagehide', function () {
    if (!DS.device || !DS.device.info || !(lights.frames || lights.busy || lights.restoreWhenIdle)) return;
    channel.postMessage({ restore: savedLighting() });
  });
  // Only the music window takes the lighting back, and only a lighting request.
  if (!forDevice && channel) channel.onmessage = function (e) {
    var request = e.data && e.data.restore;
    if (request && (request.FuncName === 'WriteRGBDevice' || request.FuncName === 'WriteDevice')) DS.call(request, 15000);
  };

  // The program installs the bridge when the page loads; it may come after this script has run.
  (function listen(triesLeft) {
    if (typeof window.setMessageCallback === 'function') window.setMessageCallback('OnRGBMusicData', received);
    else if (triesLeft > 0) setTimeout(function () { listen(triesLeft - 1); }, 100);
  })(30);

  $('music-play').addEventListener('click', function () {
    if (typeof window.cefQuery !== 'function') {
      state('Opened outside the program: there is no music here.', 'error');
      return;
    }
    DS.call({ FuncName: 'RGBMusicPlay' }).then(function (r) {
      if (r.ok === true && forDevice) {
        // The spectrum goes to the music window, which passes it on to this page.
        DS.call({ FuncName: 'OpenView', Url: musicAddress, width: 520, height: 320 }, 200);
        state('Starting the music…', 'ok');
      } else if (r.ok === true) {
        state('Playing: the spectrum follows the music.', 'ok');
      } else if (r.ok === false) {
        state('The music file could not be played.', 'error');
      } else {
        state('The program did not answer.', 'error');
      }
    });
  });

  DS.music = { lights: lights };
})();
