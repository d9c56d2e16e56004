// "DPI": the mouse's DPI stages (the sensitivity a DPI button steps through), each with its colour,
// and the stage the mouse uses now. Mice only.
(function () {
  'use strict';
  var DS = window.DeviceSettings;
  var $ = function (id) { return document.getElementById(id); };

  var FIRST_STAGE_INDEX = 50;      // the stages' settings, one after another
  var FIRST_COLOUR_INDEX = 201;    // wireless mice keep the stage colours apart
  var ACTIVE_STAGE_INDEX = 48;
  var DEFAULTS = [[400, 'FF0000'], [800, 'FF8000'], [1600, '00FF00'], [3200, '00A0FF'], [6400, 'A040FF'],
    [8000, 'FFFFFF'], [10000, 'FFFF00'], [12000, '00FFFF'], [14000, 'FF00FF'], [16000, '8080FF']];

  var panel = DS.addPanel({ id: 'dpi', title: 'DPI', order: 30 });
  panel.innerHTML =
    '<p class="hint" id="dpi-range"></p>' +
    '<label class="inline"><input type="checkbox" id="dpi-separate"> Separate values across and up-down</label>' +
    '<table class="dpi-table"><thead><tr><th>Stage</th><th>DPI</th><th class="y">Up-down</th><th>Colour</th></tr></thead>' +
    '<tbody id="dpi-stages"></tbody></table>' +
    '<label class="inline" id="dpi-active-row">Stage in use <select id="dpi-active"></select></label>' +
    '<div class="buttons"><button type="button" class="apply" id="dpi-apply">Apply</button></div>';

  var stages = [];

  function stageCount() { return DS.device.protocol === 'W1.0' ? 8 : 10; }

  // What a stage can hold. A mouse of the family keeps a byte of steps of 50 per stage, which some
  // models halve (once, or once more above a point, with a flag the mouse doubles back); other mice
  // keep two bytes, more than any of their sensors gives. bands: [up to, step], from the lowest.
  var MOUSE_FAMILY = /^25A7FA[0-9A-F]{2}$/;
  function dpiScale() {
    var key = DS.device.key;
    if (!MOUSE_FAMILY.test(key)) return { min: 50, max: 16000, bands: [[16000, 50]] };
    if (/^25A7FA9[12]$/.test(key)) return { min: 50, max: 12700, bands: [[7200, 50], [12700, 100]] };
    if (/^25A7FA9[36]$/.test(key)) return { min: 100, max: 12600, bands: [[11900, 100], [12600, 200]] };
    return { min: 50, max: 12750, bands: [[12750, 50]] };
  }

  // The nearest value the mouse holds to a value within its range.
  function snapDpi(v) {
    var scale = dpiScale();
    var band = scale.bands.filter(function (b) { return v <= b[0]; })[0] || scale.bands[scale.bands.length - 1];
    return Math.max(scale.min, Math.min(scale.max, Math.round(v / band[1]) * band[1]));
  }

  // Read as the range check reads it, so what is checked is what is sent.
  function clampDpi(v) { return snapDpi(Math.round(Number(v)) || 0); }

  function showRange() {
    var scale = dpiScale();
    var b = scale.bands;
    $('dpi-range').textContent = b.length === 1 ?
      DS.t('Each stage is one sensitivity, from {min} to {max} DPI in steps of {step}.',
        { min: scale.min, max: scale.max, step: b[0][1] }) :
      DS.t('Each stage is one sensitivity, from {min} to {max} DPI: in steps of {step} up to {upto}, then of {then}.',
        { min: scale.min, max: scale.max, step: b[0][1], upto: b[0][0], then: b[1][1] });
  }

  // Calls visit(field, stage number) for each value that will be sent: a set stage's DPI, and its
  // up-down DPI when typed apart.
  function eachTyped(visit) {
    var separate = $('dpi-separate').checked;
    Array.prototype.forEach.call(document.querySelectorAll('#dpi-stages tr'), function (tr, i) {
      if (tr.querySelector('.dpi-x').value === '') return;
      visit(tr.querySelector('.dpi-x'), i + 1);
      if (separate && tr.querySelector('.dpi-y').value !== '') visit(tr.querySelector('.dpi-y'), i + 1);
    });
  }

  // Every typed value the mouse cannot hold, its field marked, as one message; null when all fit.
  function outOfRange() {
    var scale = dpiScale();
    var stagesOut = [];
    var values = [];
    eachTyped(function (field, n) {
      var v = Number(field.value);
      if (isFinite(v) && v >= scale.min && v <= scale.max) return;
      mark(field, true);
      if (stagesOut.indexOf(n) < 0) stagesOut.push(n);
      values.push(field.value);
    });
    if (!stagesOut.length) return null;
    if (stagesOut.length === 1)
      return DS.t('Stage {n}: this mouse holds {min} to {max} DPI, not {dpi}. Nothing was saved or sent.',
        { n: stagesOut[0], min: scale.min, max: scale.max, dpi: values.join(', ') });
    return DS.t('Stages {stages}: this mouse holds {min} to {max} DPI, not {dpis}. Nothing was saved or sent.',
      { stages: stagesOut.join(', '), min: scale.min, max: scale.max, dpis: values.join(', ') });
  }

  function mark(field, wrong) {
    field.classList.toggle('invalid', wrong);
    if (wrong) field.setAttribute('aria-invalid', 'true');
    else field.removeAttribute('aria-invalid');
  }

  // The typed values the mouse holds only to its step, as "stage: typed → held" parts.
  function rounded() {
    var changes = [];
    eachTyped(function (field, n) {
      var held = clampDpi(field.value);
      if (Number(field.value) !== held) changes.push(n + ': ' + field.value + ' \u2192 ' + held);
    });
    return changes;
  }

  function read() {
    var dpi = DS.section('Dpi');
    stages = [];
    for (var i = 0; i < stageCount(); i++)
      stages.push({ x: DEFAULTS[i][0], y: DEFAULTS[i][0], colour: DEFAULTS[i][1] });
    Array.prototype.forEach.call(dpi.getElementsByTagName('Stage'), function (s) {
      var i = parseInt(s.getAttribute('Index'), 10);
      if (!(i >= 0 && i < stages.length)) return;
      stages[i] = { x: clampDpi(s.getAttribute('X')), y: clampDpi(s.getAttribute('Y')),
        colour: /^[0-9A-F]{6}$/i.test(s.getAttribute('Color') || '') ? s.getAttribute('Color').toUpperCase() : DEFAULTS[i][1] };
    });
    $('dpi-separate').checked = dpi.getAttribute('Separate') === '1';
    render(parseInt(dpi.getAttribute('Active') || '0', 10) || 0);
    return readDevice();
  }

  // What the mouse holds wins over the profile: its stages and the stage in use (the colours stay the
  // profile's, the mouse does not report them). A stage the mouse does not set shows empty.
  function readDevice() {
    if (!DS.device.info) return Promise.resolve(false);
    return window.DpiStages.read(DS.call, DS.device.key, stages.length).then(function (dpi) {
      if (!dpi) {
        DS.status('The mouse did not report its DPI stages; these are the ones in its profile.', 'error');
        return false;
      }
      dpi.stages.forEach(function (v, i) {
        stages[i].x = v.x > 0 ? v.x : '';
        stages[i].y = v.y > 0 ? v.y : stages[i].x;
      });
      $('dpi-separate').checked = dpi.stages.some(function (v) { return v.x !== v.y; });
      render(dpi.inUse >= 0 ? dpi.inUse : parseInt($('dpi-active').value, 10) || 0);
      return true;
    });
  }

  function render(active) {
    var body = $('dpi-stages');
    body.textContent = '';
    var select = $('dpi-active');
    select.textContent = '';
    var scale = dpiScale();
    stages.forEach(function (s, i) {
      var tr = DS.element('tr', { 'data-stage': String(i) });
      tr.appendChild(DS.element('td', {}, String(i + 1)));
      var range = { type: 'number', min: String(scale.min), max: String(scale.max), step: String(scale.bands[0][1]) };
      var x = DS.element('input', Object.assign({ className: 'dpi-x', placeholder: 'not set',
        'aria-label': 'Stage ' + (i + 1) + ' DPI' }, range));
      x.value = s.x;
      var y = DS.element('input', Object.assign({ className: 'dpi-y',
        'aria-label': 'Stage ' + (i + 1) + ' up-down DPI' }, range));
      y.value = s.y;
      var c = DS.element('input', { type: 'color', className: 'dpi-colour', 'aria-label': 'Stage ' + (i + 1) + ' colour' });
      c.value = '#' + s.colour.toLowerCase();
      [x, y, c].forEach(function (input, k) {
        var td = DS.element('td', k === 1 ? { className: 'y' } : {});
        td.appendChild(input);
        tr.appendChild(td);
      });
      body.appendChild(tr);
      select.appendChild(DS.element('option', { value: String(i) }, 'Stage ' + (i + 1)));
    });
    select.value = String(Math.min(active, stages.length - 1));
    showSeparate();
  }

  function showSeparate() {
    panel.classList.toggle('separate', $('dpi-separate').checked);
  }

  function collect() {
    var separate = $('dpi-separate').checked;
    Array.prototype.forEach.call(document.querySelectorAll('#dpi-stages tr'), function (tr, i) {
      // An empty stage stays empty: nothing is written for it.
      var x = tr.querySelector('.dpi-x').value === '' ? '' : clampDpi(tr.querySelector('.dpi-x').value);
      var y = tr.querySelector('.dpi-y').value;
      stages[i] = { x: x, y: x === '' ? '' : separate && y !== '' ? clampDpi(y) : x,
        colour: tr.querySelector('.dpi-colour').value.substring(1).toUpperCase() };
    });
    var dpi = DS.section('Dpi');
    while (dpi.firstChild) dpi.removeChild(dpi.firstChild);
    dpi.setAttribute('Separate', separate ? '1' : '0');
    dpi.setAttribute('Active', $('dpi-active').value);
    stages.forEach(function (s, i) {
      if (s.x === '') return;
      var el = DS.profile.createElement('Stage');
      el.setAttribute('Index', String(i));
      el.setAttribute('X', String(s.x));
      el.setAttribute('Y', String(s.y));
      el.setAttribute('Color', s.colour);
      dpi.appendChild(el);
    });
    render(parseInt($('dpi-active').value, 10) || 0);
  }

  // The writes one after another; stops at the first the device refuses.
  function apply() {
    Array.prototype.forEach.call(document.querySelectorAll('#dpi-stages input'), function (f) { mark(f, false); });
    var refused = outOfRange();
    if (refused) {
      DS.status(refused, 'error');
      return Promise.resolve();
    }
    var changes = rounded();
    collect();
    var wireless = DS.device.protocol === 'W1.0';
    var writes = [];
    stages.forEach(function (s, i) {
      if (s.x === '') return;
      var mode = s.x === s.y ? '1' : '2';
      if (wireless) {
        writes.push([FIRST_STAGE_INDEX + i, 'DPI', mode + '|' + s.x + '|' + s.y]);
        writes.push([FIRST_COLOUR_INDEX + i, 'DPIRGB', s.colour]);
      } else {
        writes.push([FIRST_STAGE_INDEX + i, 'DPI', mode + '|' + s.x + '|' + s.y + '|' + s.colour]);
      }
    });
    if (wireless) writes.push([ACTIVE_STAGE_INDEX, 'DPIStage', $('dpi-active').value]);
    DS.status('Saving…', '');
    return DS.saveProfile().then(function (saved) {
      if (!saved) { DS.status('The profile could not be saved, so nothing was sent to the device.', 'error'); return; }
      var chain = Promise.resolve({ ok: true });
      writes.forEach(function (w) {
        chain = chain.then(function (r) {
          if (!r.ok) return r;
          return DS.writeDevice(w[0], w[1], w[2], {}, 'DPI stages');
        });
      });
      return chain.then(function (r) {
        // Shows what the mouse holds now, also after a refused write.
        return readDevice().then(function () {
          if (r.ok && changes.length) {
            DS.status(DS.t('DPI stages saved to the device, rounded to the steps this mouse holds (stage: typed \u2192 saved): {changes}.',
              { changes: changes.join('; ') }), 'ok');
          } else {
            DS.status(r.ok ? 'DPI stages saved to the device.' : r.text, r.ok ? 'ok' : 'error');
          }
        });
      });
    });
  }

  $('dpi-separate').addEventListener('change', showSeparate);
  // A field the user corrects is no longer marked.
  $('dpi-stages').addEventListener('input', function (e) { if (e.target.tagName === 'INPUT') mark(e.target, false); });
  $('dpi-apply').addEventListener('click', apply);

  DS.onReady(function (device) {
    var mouse = device.kind === 'mouse';
    DS.setPanelAvailable('dpi', mouse);
    if (!mouse) return;
    $('dpi-active-row').hidden = device.protocol !== 'W1.0';
    showRange();
    read();
  });
})();
