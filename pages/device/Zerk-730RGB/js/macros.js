// "Macros": the device's macros, recorded from the keyboard and mouse or put together step by step,
// shown as a list of steps, and kept in the profile. The "Buttons & keys" tab puts them on buttons.
(function () {
  'use strict';
  var DS = window.DeviceSettings;
  var $ = function (id) { return document.getElementById(id); };

  // A macro holds at most this many steps: the device keeps 200 bytes per macro.
  var MAX_STEPS = 64;
  var MAX_DELAY = 65535;

  var panel = DS.addPanel({ id: 'macros', title: 'Macros', order: 20 });
  panel.innerHTML =
    '<div class="macro-layout">' +
    '  <div class="macro-library">' +
    '    <ul class="macro-list" id="macro-list" aria-label="Macros"></ul>' +
    '    <p class="hint" id="macro-empty">No macros yet.</p>' +
    '    <div class="buttons"><button type="button" id="macro-new">New macro</button></div>' +
    '  </div>' +
    '  <div class="macro-editor" id="macro-editor" hidden>' +
    '    <label class="inline">Name <input type="text" id="macro-name" maxlength="40"></label>' +
    '    <div class="buttons">' +
    '      <button type="button" id="macro-record">Start recording</button>' +
    '      <label class="inline"><input type="checkbox" id="macro-record-delays" checked> Record the pauses</label>' +
    '      <label class="inline"><input type="checkbox" id="macro-record-moves"> Record mouse movement</label>' +
    '    </div>' +
    '    <div class="record-pad" id="macro-pad" tabindex="0">While recording, press keys anywhere, and click, ' +
    '      scroll or move the mouse in this box.</div>' +
    '    <p class="hint" id="macro-no-buttons" hidden>' +
    'This device cannot play mouse buttons in a macro, so clicks are not recorded.</p>' +
    '    <ol class="macro-steps" id="macro-steps" aria-label="Steps"></ol>' +
    '    <p class="hint" id="macro-count"></p>' +
    '    <p class="hint" id="macro-left-out" hidden></p>' +
    '    <div class="add-step">' +
    '      <select id="macro-step-kind" aria-label="Step">' +
    '        <option value="down">Press key</option><option value="up">Release key</option>' +
    '        <option value="delay">Wait (ms)</option><option value="mdown">Press mouse button</option>' +
    '        <option value="mup">Release mouse button</option><option value="wheel">Scroll</option>' +
    '        <option value="move">Move mouse (x, y)</option></select>' +
    '      <input type="text" id="macro-step-value" aria-label="Value" placeholder="A">' +
    '      <button type="button" id="macro-step-add">Add step</button>' +
    '    </div>' +
    '    <div class="buttons">' +
    '      <button type="button" class="apply" id="macro-save">Save macro</button>' +
    '      <button type="button" id="macro-delete">Delete macro</button>' +
    '    </div>' +
    '    <div class="confirm" id="macro-delete-confirm" hidden>' +
    '      <p class="notice-line" id="macro-delete-question"></p>' +
    '      <div class="buttons"><button type="button" id="macro-delete-yes">Delete and reset them</button>' +
    '        <button type="button" id="macro-delete-no">Keep the macro</button></div>' +
    '    </div>' +
    '  </div>' +
    '</div>';

  var macros = [];      // {name, steps: [{kind, value}]}
  var editing = null;   // the macro in the editor (a copy until saved)
  var editingName = null;
  var recording = false;
  var lastEventTime = 0;
  var pendingMove = null;

  // ---- Steps ------------------------------------------------------------------------------------

  var BUTTON_WORD = { left: '左键', right: '右键' };
  var BUTTON_LABEL = { left: 'left mouse button', right: 'right mouse button' };

  function stepText(s) {
    switch (s.kind) {
      case 'down': return 'Press ' + DS.keys.label(s.value);
      case 'up': return 'Release ' + DS.keys.label(s.value);
      case 'delay': return 'Wait ' + s.value + ' ms';
      case 'mdown': return 'Press the ' + BUTTON_LABEL[s.value];
      case 'mup': return 'Release the ' + BUTTON_LABEL[s.value];
      case 'wheel': return s.value === 'up' ? 'Scroll up' : 'Scroll down';
      case 'move': return 'Move the mouse by ' + s.value.replace(',', ', ');
    }
    return '';
  }

  function hex16(n) { return ((n | 0) & 0xFFFF).toString(16); }

  // The steps the device leaves out when it is written: the program writes a mouse button only where
  // the device's definition has a row for it, the wireless mice play no movement, and a mouse that keeps
  // its macros in memory plays each wait after a key, click or scroll, so it has none before the first.
  function playsButton(value) {
    return !DS.definition || Array.prototype.some.call(DS.definition.getElementsByTagName('Key'), function (k) {
      return k.getAttribute('Task') === BUTTON_WORD[value];
    });
  }
  function unplayable(steps) {
    var left = steps.filter(function (s) {
      if (s.kind === 'mdown' || s.kind === 'mup') return !playsButton(s.value);
      return s.kind === 'move' && DS.device.protocol === 'W1.0';
    });
    if (!DS.device.inMemory) return left;
    var first = steps.filter(function (s) { return s.kind !== 'delay' && left.indexOf(s) < 0; })[0];
    var before = first ? steps.slice(0, steps.indexOf(first)) : steps;
    return steps.filter(function (s) {
      return left.indexOf(s) >= 0 || (s.kind === 'delay' && before.indexOf(s) >= 0);
    });
  }
  // What the left-out steps are, in plain words.
  function leftOutKinds(steps) {
    var kinds = [];
    steps.forEach(function (s) {
      var kind = s.kind === 'move' ? 'mouse movement' :
        s.kind === 'delay' ? 'waits before the first key, click or scroll' : 'mouse buttons';
      if (kinds.indexOf(kind) < 0) kinds.push(kind);
    });
    return kinds.map(function (k) { return DS.t(k); }).join(', ');
  }
  // "This device cannot play n of the steps of …" for a macro that has such steps, else ''.
  function leftOutText(macro) {
    var left = unplayable(macro.steps);
    if (!left.length) return '';
    return DS.t(left.length === 1 ?
      'This device cannot play one of the {total} steps of “{user}” ({kinds}); that step is left out on it.' :
      'This device cannot play {n} of the {total} steps of “{user}” ({kinds}); they are left out on it.',
      { n: left.length, total: macro.steps.length, user: macro.name, kinds: leftOutKinds(left) });
  }

  // The macro as the device writer reads it: word(argument) steps.
  function script(steps, protocol) {
    return steps.map(function (s) {
      switch (s.kind) {
        case 'down': return '按下(' + DS.keys.taskName(s.value, protocol) + ')';
        case 'up': return '弹起(' + DS.keys.taskName(s.value, protocol) + ')';
        case 'delay': return '延迟(' + s.value + ')';
        case 'mdown': return '按下(' + BUTTON_WORD[s.value] + ')';
        case 'mup': return '弹起(' + BUTTON_WORD[s.value] + ')';
        case 'wheel': return '滚轮(' + (s.value === 'up' ? '上滚' : '下滚') + ')';
        case 'move':
          var xy = s.value.split(',');
          return '相对位移XY(' + hex16(parseInt(xy[0], 10)) + ',' + hex16(parseInt(xy[1], 10)) + ')';
      }
      return '';
    }).join('');
  }

  // A step from the manual "Add step" fields, or null with the reason shown.
  function stepFromFields() {
    var kind = $('macro-step-kind').value;
    var raw = $('macro-step-value').value.trim();
    if (kind === 'down' || kind === 'up') {
      var name = Object.keys(DS.keys.byName).filter(function (n) {
        return [n, DS.keys.label(n), DS.t(DS.keys.label(n))].some(function (text) {
          return text.toLowerCase() === raw.toLowerCase();
        });
      })[0];
      if (!name) { DS.status('“' + raw + '” is not a key name, for example A, F5, Left Ctrl or Space.', 'error'); return null; }
      return { kind: kind, value: name };
    }
    if (kind === 'delay') {
      var ms = parseInt(raw, 10);
      if (!(ms >= 1)) { DS.status('Give the pause in milliseconds, for example 50.', 'error'); return null; }
      return { kind: kind, value: String(Math.min(ms, MAX_DELAY)) };
    }
    if (kind === 'mdown' || kind === 'mup')
      return { kind: kind, value: /^(r|右)/i.test(raw) ? 'right' : 'left' };
    if (kind === 'wheel') return { kind: kind, value: /^(u|上)/i.test(raw) ? 'up' : 'down' };
    var m = /^(-?\d+)\s*,\s*(-?\d+)$/.exec(raw);
    if (!m) { DS.status('Give the movement as x, y, for example 10, -5.', 'error'); return null; }
    var clamp = function (v) { return Math.max(-32767, Math.min(32767, parseInt(v, 10))); };
    return { kind: kind, value: clamp(m[1]) + ',' + clamp(m[2]) };
  }

  function addStep(step) {
    if (!editing) return false;
    if (editing.steps.length >= MAX_STEPS) {
      DS.status('A macro holds at most ' + MAX_STEPS + ' steps.', 'error');
      if (recording) toggleRecording();
      return false;
    }
    editing.steps.push(step);
    renderSteps();
    return true;
  }

  function renderSteps() {
    var list = $('macro-steps');
    list.textContent = '';
    var left = unplayable(editing.steps);
    editing.steps.forEach(function (s, i) {
      var li = DS.element('li', { 'data-kind': s.kind });
      var text = DS.element('span', { className: 'step' }, stepText(s));
      if (left.indexOf(s) >= 0) li.classList.add('left-out');
      if (s.kind === 'delay') {
        // Pauses are edited in place.
        text.textContent = 'Wait ';
        var ms = DS.element('input', { type: 'number', min: '1', max: String(MAX_DELAY), className: 'delay',
          'aria-label': 'Pause in milliseconds' });
        ms.value = s.value;
        ms.addEventListener('change', function () {
          var v = Math.max(1, Math.min(MAX_DELAY, parseInt(ms.value, 10) || 1));
          s.value = String(v);
          ms.value = s.value;
        });
        text.appendChild(ms);
        text.appendChild(document.createTextNode(' ms'));
      }
      li.appendChild(text);
      if (left.indexOf(s) >= 0) {
        li.appendChild(DS.element('small', { className: 'left-out-note' }, s.kind === 'delay' ?
          'this device waits only after a key, click or scroll' : 'this device cannot play it'));
      }
      var tools = DS.element('span', { className: 'tools' });
      [['\u2191', 'Move up', -1], ['\u2193', 'Move down', 1]].forEach(function (b) {
        var btn = DS.element('button', { type: 'button', title: b[1], 'aria-label': b[1] }, b[0]);
        btn.addEventListener('click', function () {
          var j = i + b[2];
          if (j < 0 || j >= editing.steps.length) return;
          var t = editing.steps[i]; editing.steps[i] = editing.steps[j]; editing.steps[j] = t;
          renderSteps();
        });
        tools.appendChild(btn);
      });
      var del = DS.element('button', { type: 'button', className: 'remove', title: 'Remove', 'aria-label': 'Remove' }, '\u00d7');
      del.addEventListener('click', function () { editing.steps.splice(i, 1); renderSteps(); });
      tools.appendChild(del);
      li.appendChild(tools);
      list.appendChild(li);
    });
    $('macro-count').textContent = editing.steps.length + ' of at most ' + MAX_STEPS + ' steps';
    $('macro-left-out').hidden = !left.length;
    $('macro-left-out').textContent = !left.length ? '' : DS.t(left.length === 1 ?
      'This device cannot play one of these steps ({kinds}); that step is left out on it.' :
      'This device cannot play {n} of these steps ({kinds}); they are left out on it.',
      { n: left.length, kinds: leftOutKinds(left) });
  }

  // ---- Recording --------------------------------------------------------------------------------

  function recordPause() {
    var now = Date.now();
    if (lastEventTime && $('macro-record-delays').checked) {
      var ms = Math.min(now - lastEventTime, MAX_DELAY);
      if (ms > 0) addStep({ kind: 'delay', value: String(ms) });
    }
    lastEventTime = now;
  }

  function flushMove() {
    if (!pendingMove) return;
    var m = pendingMove;
    pendingMove = null;
    if (m.x || m.y) addStep({ kind: 'move', value: m.x + ',' + m.y });
  }

  function record(step) {
    if (!recording) return;
    flushMove();
    recordPause();
    if (recording) addStep(step);
  }

  function toggleRecording() {
    recording = !recording;
    lastEventTime = 0;
    pendingMove = null;
    $('macro-record').textContent = recording ? 'Stop recording' : 'Start recording';
    $('macro-record').classList.toggle('recording', recording);
    $('macro-pad').classList.toggle('recording', recording);
    if (recording) $('macro-pad').focus();
    DS.status(recording ? 'Recording: press keys, or click and scroll in the box.' : '', '');
  }

  document.addEventListener('keydown', function (e) {
    if (!recording || e.repeat) return;
    var name = DS.keys.nameFromCode(e.code);
    if (!name) return;
    e.preventDefault();
    record({ kind: 'down', value: name });
  }, true);
  document.addEventListener('keyup', function (e) {
    if (!recording) return;
    var name = DS.keys.nameFromCode(e.code);
    if (!name) return;
    e.preventDefault();
    record({ kind: 'up', value: name });
  }, true);

  var pad = $('macro-pad');
  // Clicks of a button the device cannot play are not recorded.
  pad.addEventListener('mousedown', function (e) {
    if (!recording || (e.button !== 0 && e.button !== 2)) return;
    e.preventDefault();
    if (playsButton(e.button === 0 ? 'left' : 'right')) record({ kind: 'mdown', value: e.button === 0 ? 'left' : 'right' });
  });
  pad.addEventListener('mouseup', function (e) {
    if (!recording || (e.button !== 0 && e.button !== 2)) return;
    e.preventDefault();
    if (playsButton(e.button === 0 ? 'left' : 'right')) record({ kind: 'mup', value: e.button === 0 ? 'left' : 'right' });
  });
  pad.addEventListener('contextmenu', function (e) { if (recording) e.preventDefault(); });
  pad.addEventListener('wheel', function (e) {
    if (!recording || !e.deltaY) return;
    e.preventDefault();
    record({ kind: 'wheel', value: e.deltaY < 0 ? 'up' : 'down' });
  }, { passive: false });
  pad.addEventListener('mousemove', function (e) {
    if (!recording || !$('macro-record-moves').checked || $('macro-record-moves').disabled) return;
    if (!pendingMove) { recordPause(); pendingMove = { x: 0, y: 0 }; }
    pendingMove.x += e.movementX || 0;
    pendingMove.y += e.movementY || 0;
  });
  pad.addEventListener('mouseleave', function () { if (recording) flushMove(); });

  // ---- The library and the profile --------------------------------------------------------------

  function readMacros() {
    macros = [];
    Array.prototype.forEach.call(DS.section('Macros').getElementsByTagName('Macro'), function (m) {
      var steps = [];
      Array.prototype.forEach.call(m.getElementsByTagName('Step'), function (s) {
        steps.push({ kind: s.getAttribute('Kind') || '', value: s.getAttribute('Value') || '' });
      });
      macros.push({ name: m.getAttribute('Name') || '', steps: steps.filter(function (s) { return stepText(s); }) });
    });
  }

  function writeMacros() {
    var doc = DS.profile;
    var section = DS.section('Macros');
    while (section.firstChild) section.removeChild(section.firstChild);
    macros.forEach(function (m) {
      var el = doc.createElement('Macro');
      el.setAttribute('Name', m.name);
      m.steps.forEach(function (s) {
        var step = doc.createElement('Step');
        step.setAttribute('Kind', s.kind);
        step.setAttribute('Value', s.value);
        el.appendChild(step);
      });
      section.appendChild(el);
    });
  }

  function renderList() {
    var list = $('macro-list');
    list.textContent = '';
    $('macro-empty').hidden = macros.length > 0;
    macros.forEach(function (m) {
      var li = DS.element('li', { tabindex: '0' });
      li.appendChild(DS.element('span', { className: 'name', translate: 'no' }, m.name));
      li.appendChild(DS.element('small', {}, m.steps.length + (m.steps.length === 1 ? ' step' : ' steps')));
      li.classList.toggle('selected', m.name === editingName);
      li.addEventListener('click', function () { edit(m); });
      list.appendChild(li);
    });
  }

  function edit(m) {
    if (recording) toggleRecording();
    askToDelete(false);
    editingName = m ? m.name : null;
    editing = { name: m ? m.name : '', steps: m ? m.steps.slice() : [] };
    $('macro-editor').hidden = false;
    $('macro-name').value = editing.name;
    $('macro-delete').hidden = !m;
    renderSteps();
    renderList();
  }

  function newName() {
    for (var n = 1; ; n++) {
      var name = DS.t('Macro') + ' ' + n;
      if (!find(name)) return name;
    }
  }

  function find(name) { return macros.filter(function (m) { return m.name === name; })[0] || null; }

  function save() {
    if (recording) toggleRecording();
    var name = $('macro-name').value.trim();
    if (!name) { DS.status('Give the macro a name.', 'error'); return Promise.resolve(false); }
    if (!editing.steps.length) { DS.status('The macro has no steps yet.', 'error'); return Promise.resolve(false); }
    var other = find(name);
    if (other && name !== editingName) { DS.status('Another macro is called “' + name + '”.', 'error'); return Promise.resolve(false); }
    var saved = { name: name, steps: editing.steps.slice() };
    var old = editingName === null ? -1 : macros.indexOf(find(editingName));
    if (old >= 0) macros[old] = saved; else macros.push(saved);
    // Buttons that play a renamed macro follow it.
    if (old >= 0 && editingName !== name) {
      Array.prototype.forEach.call(DS.section('Mode').getElementsByTagName('Task'), function (t) {
        if (t.getAttribute('Type') === 'Macro' && t.getAttribute('Label') === editingName) t.setAttribute('Label', name);
      });
      if (DS.mouseButtons) DS.mouseButtons.renameMacro(editingName, name);
    }
    editingName = name;
    writeMacros();
    renderList();
    if (DS.assign) DS.assign.refreshMacros();
    // The buttons and keys that play it get the new steps too, so what they show is what they play.
    var users = usersOf(name);
    if (users.all.length) {
      DS.status('Saving…', '');
      return forUsers(users, function () { return DS.assign.rewriteMacro(users.device, saved.steps); },
        function () { return DS.mouseButtons.replayMacro(users.program, false); }).then(function (r) {
        var left = users.device.length ? unplayable(saved.steps) : [];
        var plays = users.all.length === 1 ? 'plays' : 'play';
        var without = left.length === 1 ? 'the step' : 'the {n} steps';
        var text = DS.t(left.length ? 'Macro “{user}” saved; {keys} ' + plays + ' it now, without ' + without +
          ' this device cannot play ({kinds}).' : 'Macro “{user}” saved; {keys} ' + plays + ' it now.',
          { user: name, keys: labels(users), n: left.length, kinds: leftOutKinds(left) });
        DS.status(r.ok ? text : r.text, r.ok ? 'ok' : 'error');
        return r.ok;
      });
    }
    return DS.saveProfile().then(function (ok) {
      DS.status(ok ? DS.t(DS.device.kind === 'keyboard' ? 'Macro “{user}” saved. Put it on a key in Buttons & keys.' :
        'Macro “{user}” saved. Put it on a button in Buttons & keys.', { user: name }) :
        'The macro could not be saved.', ok ? 'ok' : 'error');
      return ok;
    });
  }

  // Who plays the macro: the device's own buttons and keys, and the mouse buttons this program plays.
  function usersOf(name) {
    var device = DS.assign ? DS.assign.macroUsers(name) : [];
    var program = DS.mouseButtons ? DS.mouseButtons.macroUsers(name) : [];
    return { device: device, program: program, all: device.concat(program) };
  }

  // The device's buttons and keys first (after the profile with the macros is saved), then this
  // program's mouse buttons. Resolves with {ok, text}: the first failure, or ok.
  function forUsers(users, device, program) {
    var first = users.device.length ? device() : DS.saveProfile().then(function (ok) {
      return { ok: ok, text: DS.t('The change could not be saved.') };
    });
    return first.then(function (r) { return r.ok && users.program.length ? program() : r; });
  }

  // Buttons and keys by name, in the page's language.
  function labels(users) {
    return users.all.map(function (u) { return DS.t(u.label); }).join(', ');
  }

  function askToDelete(show) {
    $('macro-delete-confirm').hidden = !show;
    $('macro-delete').disabled = show;
    // Asked below the editor: in a small window it would open out of sight, under the status bar.
    if (show) {
      $('macro-delete-confirm').scrollIntoView({ block: 'nearest' });
      $('macro-delete-no').focus({ preventScroll: true });
    }
  }

  // A macro that buttons or keys play is deleted only once the user agrees that they go back to their
  // defaults; they are then reset on the device too, so none plays a macro that is gone.
  function remove() {
    if (editingName === null) return;
    var users = usersOf(editingName);
    if (users.all.length && $('macro-delete-confirm').hidden) {
      var one = users.all.length === 1;
      $('macro-delete-question').textContent = DS.t(one ?
        '“{user}” is played by {keys}. Deleting it sets {keys} back to its default.' :
        '“{user}” is played by {keys}. Deleting it sets them back to their defaults.',
        { user: editingName, keys: labels(users) });
      $('macro-delete-yes').textContent = DS.t(one ? 'Delete and reset it' : 'Delete and reset them');
      askToDelete(true);
      return;
    }
    askToDelete(false);
    macros.splice(macros.indexOf(find(editingName)), 1);
    editingName = null;
    editing = null;
    $('macro-editor').hidden = true;
    writeMacros();
    renderList();
    if (DS.assign) DS.assign.refreshMacros();
    if (users.all.length) {
      DS.status('Saving…', '');
      forUsers(users, function () { return DS.assign.clearKeys(users.device); },
        function () { return DS.mouseButtons.replayMacro(users.program, true); }).then(function (r) {
        DS.status(r.ok ? DS.t(users.all.length === 1 ? 'Macro deleted; {keys} is back to its default.' :
          'Macro deleted; {keys} are back to their defaults.', { keys: labels(users) }) : r.text,
          r.ok ? 'ok' : 'error');
      });
      return;
    }
    DS.saveProfile().then(function (ok) {
      DS.status(ok ? 'Macro deleted.' : 'The change could not be saved.', ok ? 'ok' : 'error');
    });
  }

  $('macro-new').addEventListener('click', function () {
    edit(null);
    $('macro-name').value = newName();
  });
  $('macro-record').addEventListener('click', toggleRecording);
  $('macro-step-add').addEventListener('click', function () {
    var step = stepFromFields();
    if (step && addStep(step)) $('macro-step-value').value = '';
  });
  $('macro-step-kind').addEventListener('change', function () {
    var examples = { down: 'A', up: 'A', delay: '50', mdown: 'left or right', mup: 'left or right',
      wheel: 'up or down', move: '10, -5' };
    $('macro-step-value').placeholder = examples[$('macro-step-kind').value];
  });
  $('macro-save').addEventListener('click', save);
  $('macro-delete').addEventListener('click', remove);
  $('macro-delete-yes').addEventListener('click', remove);
  $('macro-delete-no').addEventListener('click', function () { askToDelete(false); });

  DS.onReady(function () {
    readMacros();
    renderList();
    // Mice of the wireless kind play no mouse movement.
    var moves = DS.device.protocol !== 'W1.0';
    $('macro-record-moves').disabled = !moves;
    $('macro-step-kind').querySelector('option[value="move"]').disabled = !moves;
    // Nor mouse buttons where the device cannot play them.
    var buttons = playsButton('left') && playsButton('right');
    ['mdown', 'mup'].forEach(function (kind) {
      $('macro-step-kind').querySelector('option[value="' + kind + '"]').disabled = !buttons;
    });
    $('macro-no-buttons').hidden = buttons;
    if (DS.assign) DS.assign.refreshMacros();
  });

  DS.macros = {
    all: function () { return macros; },
    find: find,
    script: script,
    leftOutText: leftOutText,
    unplayable: unplayable,
    leftOutKinds: leftOutKinds,
    fillSelect: function (select) {
      var value = select.value;
      select.textContent = '';
      macros.forEach(function (m) { select.appendChild(DS.element('option', { value: m.name, translate: 'no' }, m.name)); });
      if (find(value)) select.value = value;
    }
  };
})();
