// Lighting to music, a view of the lighting panel. Starts the program's music and shows the spectrum that the program sends
// to this page ("OnRGBMusicData", 257 levels of 0..100 from low to high notes) as bars.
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

  var quietTimer = null;
  var playing = false;

  function state(text, kind) {
    var el = $('music-state');
    el.textContent = text;
    el.className = 'music-state' + (kind ? ' ' + kind : '');
  }

  function show(levels) {
    for (var b = 0; b < BARS; b++) {
      var top = 0;
      for (var k = edges[b]; k < edges[b + 1] && k < levels.length; k++) top = Math.max(top, levels[k] || 0);
      top = Math.max(0, Math.min(100, top));
      bars[b].style.height = top + '%';
      bars[b].dataset.level = String(top);
    }
  }

  function ended() {
    playing = false;
    show([]);
    state('The music has ended.');
  }

  function received(args) {
    var levels;
    try { levels = JSON.parse(args[0]).data; } catch (e) { return; }
    if (!Array.isArray(levels)) return;
    show(levels);
    if (!playing) {
      playing = true;
      state('Playing: the spectrum follows the music.', 'ok');
    }
    if (quietTimer) clearTimeout(quietTimer);
    quietTimer = setTimeout(ended, QUIET_MS);
  }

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
        // The spectrum goes to the music window; this page gets none of it.
        DS.call({ FuncName: 'OpenView', Url: musicAddress, width: 520, height: 320 }, 200);
        state('Playing: the spectrum shows in the music window.', 'ok');
      } else if (r.ok === true) {
        state('Playing: the spectrum follows the music.', 'ok');
      } else if (r.ok === false) {
        state('The music file could not be played.', 'error');
      } else {
        state('The program did not answer.', 'error');
      }
    });
  });
})();
