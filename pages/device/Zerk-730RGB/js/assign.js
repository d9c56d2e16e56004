// "Buttons & keys": what each mouse button or keyboard key does: a mouse function, a key or hot key,
// a media function, a macro, or nothing. Each change goes to the profile and then to the device.
(function () {
  'use strict';
  var DS = window.DeviceSettings;
  var $ = function (id) { return document.getElementById(id); };

  var MOUSE_BUTTONS = ['Left button', 'Right button', 'Middle button', 'Back button', 'Forward button',
    'Button 6', 'Button 7', 'Button 8'];
  var FIRST_BUTTON_INDEX = 61;

  var FUNCTIONS = [
    ['LeftClick', 'Left click'], ['RightClick', 'Right click'], ['MiddleClick', 'Middle click'],
    ['Back', 'Back'], ['Forward', 'Forward'], ['DoubleLeftClick', 'Double click', 'W1.0'],
    ['ScrollUp', 'Scroll up'], ['ScrollDown', 'Scroll down'], ['ScrollLeft', 'Scroll left'],
    ['ScrollRight', 'Scroll right'], ['DpiCycling', 'Next DPI stage'], ['DpiUp', 'DPI up'], ['DpiDown', 'DPI down'],
    ['SwitchLight', 'Next lighting effect', '!W1.0'], ['ModeShift', 'Next profile', '!W1.0']
  ];
  var MEDIA = [
    ['PlayPause', 'Play / pause'], ['Stop', 'Stop'], ['PreTrack', 'Previous track'], ['NextTrack', 'Next track'],
    ['VolumeUp', 'Volume up'], ['VolumeDown', 'Volume down'], ['Mute', 'Mute'], ['MediaPlayer', 'Open media player']
  ];

  var panel = DS.addPanel({ id: 'assign', title: 'Buttons & keys', order: 10 });
  panel.innerHTML =
    '<p class="hint" id="assign-hint"></p>' +
    '<div class="assign-layout">' +
    '  <ul class="button-list" id="button-list" aria-label="Buttons"></ul>' +
    '  <div id="assign-matrix" aria-label="Keys"></div>' +
    '</div>' +
    '<div class="editor" id="assign-editor" hidden>' +
    '  <h3 id="assign-target"></h3>' +
    '  <p class="current">Now: <span id="assign-current"></span></p>' +
    '  <p class="current" id="assign-program-line" hidden>Played by this program ("Mouse buttons"): ' +
    '<span id="assign-program-task"></span>. It plays only while the mouse keeps this button at its default.</p>' +
    '  <div class="choices" role="radiogroup" aria-label="What it does">' +
    '    <label><input type="radio" name="assign-kind" value="function" checked> Mouse function</label>' +
    '    <label><input type="radio" name="assign-kind" value="key"> Key or hot key</label>' +
    '    <label id="assign-media-choice"><input type="radio" name="assign-kind" value="media"> Media</label>' +
    '    <label><input type="radio" name="assign-kind" value="macro"> Macro</label>' +
    '    <label><input type="radio" name="assign-kind" value="disable"> Nothing</label>' +
    '  </div>' +
    '  <div class="choice" data-kind="function"><select id="assign-function" aria-label="Mouse function"></select></div>' +
    '  <div class="choice" data-kind="key" hidden>' +
    '    <input type="text" id="assign-hotkey" readonly placeholder="Click here, then press the keys" aria-label="Hot key">' +
    '    <button type="button" id="assign-hotkey-clear">Clear</button>' +
    '    <p class="hint" id="assign-hotkey-hint"></p>' +
    '    <p class="hint" id="assign-hotkey-left-out" hidden></p></div>' +
    '  <div class="choice" data-kind="media" hidden><select id="assign-media" aria-label="Media function"></select></div>' +
    '  <div class="choice" data-kind="macro" hidden>' +
    '    <select id="assign-macro" aria-label="Macro"></select>' +
    '    <select id="assign-macro-manner" aria-label="How the macro plays">' +
    '      <option value="1">Play a number of times</option><option value="2">Repeat while held</option>' +
    '      <option value="3">Start and stop with a press</option></select>' +
    '    <label class="inline">Times <input type="number" id="assign-macro-count" min="1" max="255" value="1"></label>' +
    '    <p class="hint" id="assign-no-macros" hidden>Record a macro in the Macros tab first.</p>' +
    '    <p class="hint" id="assign-macro-left-out" hidden></p></div>' +
    '  <div class="choice" data-kind="disable" hidden><p class="hint">The button or key does nothing.</p></div>' +
    '  <div class="buttons"><button type="button" class="apply" id="assign-apply">Apply</button>' +
    '    <button type="button" id="assign-default">Restore the default</button></div>' +
    '</div>';

  var target = null;  // {index, name, length, label, matrix}
  var definitionIndex = {};  // key name -> setting index, from the device's definition when it has them

  function fillSelect(select, rows) {
    select.textContent = '';
    rows.forEach(function (r) {
      if (r[2] && (r[2].charAt(0) === '!' ? DS.device.protocol === r[2].substring(1) : DS.device.protocol !== r[2]))
        return;
      select.appendChild(DS.element('option', { value: r[0] }, r[1]));
    });
  }

  function describe(key) {
    var task = key ? key.getElementsByTagName('Task')[0] : null;
    if (!task) return 'Default';
    var type = task.getAttribute('Type');
    var value = task.getAttribute('Value') || '';
    var find = function (rows) { return (rows.filter(function (r) { return r[0] === value; })[0] || [0, value])[1]; };
    if (type === 'MouseFunction') return task.getAttribute('Media') ? find(MEDIA) : find(FUNCTIONS);
    if (type === 'HotKey') return 'Keys ' + (task.getAttribute('Keys') || value).split('+').map(DS.keys.label).join(' + ');
    if (type === 'Macro') return 'Macro “' + (task.getAttribute('Label') || '') + '”';
    if (type === 'Disable' || value === 'Disable') return 'Nothing';
    return 'Default';
  }

  // Keyboard keys take the setting index of their row in the definition; without one, the keyboard
  // key order: letters, digits, keypad, Esc and F keys, then the rest, from 44.
  var KEY_ORDER = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890'.split('').concat(['Num Lock', 'Num /', 'Num *', 'Num -',
    'Num +', 'Num Enter', 'Num .', 'Num 0', 'Num 1', 'Num 2', 'Num 3', 'Num 4', 'Num 5', 'Num 6', 'Num 7', 'Num 8',
    'Num 9', 'Esc', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12', '`', '-', '=',
    'Backspace', '[', ']', '\\', ';', '\'', 'Enter', ',', '.', '/', 'Tab', 'CapsLock', 'Left Shift', 'Right Shift',
    'Left Ctrl', 'Right Ctrl', 'Left Alt', 'Right Alt', 'Left Windows', 'Right Windows', 'Application', 'Space',
    'Print Screen', 'Scroll Lock', 'Pause', 'Insert', 'Home', 'Page Up', 'Delete', 'End', 'Page Down', 'Up', 'Down',
    'Left', 'Right']);
  function keyIndex(k) {
    if (definitionIndex[k.name] !== undefined) return definitionIndex[k.name];
    var n = KEY_ORDER.indexOf(k.name);
    return n < 0 ? 0 : 44 + n;
  }

  function select(t) {
    target = t;
    $('assign-editor').hidden = false;
    $('assign-target').textContent = t.label;
    Array.prototype.forEach.call(document.querySelectorAll('#button-list li'), function (li) {
      li.classList.toggle('selected', li.dataset.index === String(t.index));
    });
    Array.prototype.forEach.call(document.querySelectorAll('#assign-matrix .key'), function (el) {
      el.classList.toggle('selected', el.dataset.key === t.matrix);
    });
    showCurrent();
    showProgramTask();
  }

  // For a mouse button: what this program plays for it too (the other tab), so both values show.
  function showProgramTask() {
    var task = target && !target.matrix && DS.mouseButtons ? DS.mouseButtons.taskOf(target.index) : null;
    $('assign-program-line').hidden = !task;
    $('assign-program-task').textContent = task || '';
  }

  // What a button or key does when nothing is set: a mouse button its own function, a key itself.
  function defaultFunction(t) {
    return t.matrix ? '' : MOUSE_DEFAULTS[t.index - FIRST_BUTTON_INDEX] || '';
  }

  // What a hot key of this device holds, as its writer stores it. The mouse family keeps a record of at
  // most three keys, Ctrl, Shift, Alt and Win counting as keys. The others keep three entries: a lone
  // key as itself, else the modifiers folded into one entry of their bits and the other keys behind it;
  // where the definition gives the modifiers no bits, a modifier goes only alone.
  function isModifier(name) { return DS.keys.modifiers.indexOf(name) >= 0; }
  function modifierBits() {
    var row = DS.definition ? Array.prototype.filter.call(DS.definition.getElementsByTagName('Key'), function (k) {
      return k.getAttribute('Task') === 'Ctrl';
    })[0] : null;
    return row ? /^[0-9]+$/.test(row.getAttribute('Code') || '') : DS.device.protocol !== 'W1.0';
  }
  function hotKeyFits(names) {
    if (names.length <= 1) return true;
    if (DS.device.inMemory) return names.length <= 3;
    var mods = names.filter(isModifier).length;
    if (mods && !modifierBits()) return false;
    return (mods ? 1 : 0) + names.length - mods <= 3;
  }
  // Modifiers together without another key fit while they are pressed, but a keyboard would get their
  // bits as a key code: such a combination is not sent.
  function hotKeyWhole(names) {
    return DS.device.inMemory || names.length < 2 || !names.every(isModifier);
  }
  function hotKeyHint() {
    if (DS.device.inMemory) return 'Up to three keys; Ctrl, Shift, Alt and Win count as keys.';
    if (!modifierBits()) return 'Up to three keys; Ctrl, Shift, Alt or Win only on its own.';
    return 'Up to three keys, or Ctrl, Shift, Alt and Win with one or two other keys.';
  }
  // Says which pressed keys the field did not take.
  function showNotTaken(names) {
    var note = $('assign-hotkey-left-out');
    note.hidden = !names.length;
    note.textContent = names.length ? DS.t('Left out, as this device holds no more keys: {keys}.',
      { keys: names.map(DS.keys.label).join(', ') }) : '';
  }

  // The editor opens on what the button or key does now, so Apply without a change changes nothing.
  function showCurrent() {
    if (!target) return;
    showNotTaken([]);
    var key = DS.findModeKey(target.index);
    var task = key ? key.getElementsByTagName('Task')[0] : null;
    if (!task) {
      var own = defaultFunction(target);
      $('assign-current').textContent = own ? buttonTask(target.index).text : DS.t('Default');
      if (own && $('assign-function').querySelector('option[value="' + own + '"]')) {
        setKind('function');
        $('assign-function').value = own;
      } else if (target.matrix) {
        setKind('key');
        showNotTaken(hotKeyEditor.set([target.name]));
      } else {
        setKind('function');
      }
      return;
    }
    $('assign-current').textContent = describe(key);
    var type = task.getAttribute('Type');
    var value = task.getAttribute('Value') || '';
    var kind = type === 'HotKey' ? 'key' : type === 'Macro' ? 'macro' : task.getAttribute('Media') ? 'media' :
      (type === 'Disable' || value === 'Disable') ? 'disable' : 'function';
    setKind(kind);
    if (kind === 'function') $('assign-function').value = value;
    if (kind === 'media') $('assign-media').value = value;
    showNotTaken(kind === 'key' ? hotKeyEditor.set((task.getAttribute('Keys') || value).split('+')) : []);
    if (kind === 'macro') {
      $('assign-macro').value = task.getAttribute('Label') || '';
      $('assign-macro-count').value = key.getAttribute('PlayCount') || '1';
      $('assign-macro-manner').value = key.getAttribute('PlayWay') || '1';
    }
    showLeftOut();
  }

  // Before a macro is put on the device: which of its steps the device cannot play.
  function showLeftOut() {
    var macro = DS.macros.find($('assign-macro').value);
    var text = macro ? DS.macros.leftOutText(macro) : '';
    $('assign-macro-left-out').hidden = !text;
    $('assign-macro-left-out').textContent = text;
  }

  function setKind(kind) {
    Array.prototype.forEach.call(document.querySelectorAll('input[name="assign-kind"]'), function (r) {
      r.checked = r.value === kind;
    });
    Array.prototype.forEach.call(panel.querySelectorAll('.choice'), function (c) {
      c.hidden = c.dataset.kind !== kind;
    });
  }

  function currentKind() {
    var checked = document.querySelector('input[name="assign-kind"]:checked');
    return checked ? checked.value : 'function';
  }

  function ensureKey(t) {
    var key = DS.modeKey(t.index);
    key.setAttribute('Name', t.name);
    key.setAttribute('Length', String(t.length));
    ['PlayType', 'PlayLight', 'PlayJitters', 'PlayVoices'].forEach(function (a) {
      if (!key.hasAttribute(a)) key.setAttribute(a, '');
    });
    while (key.firstChild) key.removeChild(key.firstChild);
    var task = DS.profile.createElement('Task');
    key.appendChild(task);
    return { key: key, task: task };
  }

  function apply() {
    if (!target) return;
    var protocol = DS.device.protocol;
    var kind = currentKind();
    var type, value, options = { count: 1, delay: 0, manner: 0 }, what = target.label;
    if (kind === 'function' || kind === 'media') {
      type = 'MouseFunction';
      value = $(kind === 'function' ? 'assign-function' : 'assign-media').value;
    } else if (kind === 'key') {
      var hotKeys = hotKeyEditor.get();
      if (!hotKeys.length) { DS.status('Press the keys for ' + target.label + ' first.', 'error'); return; }
      if (!hotKeyWhole(hotKeys)) {
        DS.status(DS.t('Add a key to {keys}: this device holds Ctrl, Shift, Alt and Win together only with ' +
          'another key.', { keys: hotKeys.map(DS.keys.label).join(' + ') }), 'error');
        return;
      }
      type = 'HotKey';
      value = hotKeys.join('+');
    } else if (kind === 'macro') {
      var macro = DS.macros.find($('assign-macro').value);
      if (!macro) { DS.status('Choose a macro first.', 'error'); return; }
      type = 'Macro';
      value = DS.macros.script(macro.steps, protocol);
      var count = Math.max(1, Math.min(255, parseInt($('assign-macro-count').value, 10) || 1));
      options = { count: count, delay: 0, manner: $('assign-macro-manner').value };
    } else {
      type = protocol === 'W1.0' ? 'MouseFunction' : 'Disable';
      value = protocol === 'W1.0' ? 'Disable' : '';
    }
    var made = ensureKey(target);
    made.key.setAttribute('PlayCount', String(options.count));
    made.key.setAttribute('PlayDelay', String(options.delay));
    made.key.setAttribute('PlayWay', String(options.manner));
    made.task.setAttribute('Type', type);
    // Key names as the device's definition spells them; the profile keeps the plain names for showing.
    var task = type === 'HotKey' ? value.split('+').map(function (n) { return DS.keys.taskName(n, protocol); }).join('+')
      : value;
    made.task.setAttribute('Value', task);
    if (type === 'HotKey') made.task.setAttribute('Keys', value);
    if (kind === 'media') made.task.setAttribute('Media', '1');
    if (kind === 'macro') made.task.setAttribute('Label', $('assign-macro').value);
    // "Saved" is said only of what the device holds.
    var left = kind === 'macro' ? DS.macros.unplayable(macro.steps) : [];
    return DS.saveAndWrite(target.index, type, task, options, what).then(function (r) {
      if (r.ok && left.length) {
        DS.status(DS.t('{what}: saved to the device without ' + (left.length === 1 ? 'one' : '{n}') + ' of the ' +
          '{total} steps of “{user}” ({kinds}), which it cannot play.', { what: what, n: left.length,
          total: macro.steps.length, user: macro.name, kinds: DS.macros.leftOutKinds(left) }), 'ok');
      }
      showCurrent();
    });
  }

  function renderButtons() {
    var list = $('button-list');
    list.textContent = '';
    MOUSE_BUTTONS.forEach(function (label, i) {
      var t = { index: FIRST_BUTTON_INDEX + i, name: 'pButton' + i, length: DS.device.protocol === 'M1.0' ? 4 : 8,
        label: label, matrix: '' };
      if (DS.device.protocol === 'W1.0') t.length = 3;
      var li = DS.element('li', { 'data-index': String(t.index), tabindex: '0' });
      li.appendChild(DS.element('span', { className: 'name' }, label));
      li.appendChild(DS.element('small', { className: 'what' }, describe(DS.findModeKey(t.index))));
      li.addEventListener('click', function () { select(t); });
      li.addEventListener('keydown', function (e) { if (e.key === 'Enter' || e.key === ' ') select(t); });
      list.appendChild(li);
    });
  }

  function renderKeys() {
    DS.keys.renderMatrix($('assign-matrix'), function (k) {
      if (!k.name || !keyIndex(k)) { DS.status('The ' + k.label + ' key cannot be changed.', ''); return; }
      select({ index: keyIndex(k), name: k.name, length: 15, label: 'Key ' + DS.keys.label(k.name), matrix: k.matrix });
    });
  }

  function refreshList() {
    if (DS.device.kind === 'mouse') {
      Array.prototype.forEach.call(document.querySelectorAll('#button-list li'), function (li) {
        li.querySelector('.what').textContent = describe(DS.findModeKey(li.dataset.index));
      });
      return;
    }
    // Keys that do something else than their own key are marked.
    var assigned = {};
    Array.prototype.forEach.call(DS.section('Mode').getElementsByTagName('Key'), function (key) {
      if (key.getElementsByTagName('Task')[0]) assigned[key.getAttribute('Name')] = describe(key);
    });
    Array.prototype.forEach.call(document.querySelectorAll('#assign-matrix .key'), function (el) {
      var k = DS.keys.byMatrix[el.dataset.key];
      var what = k && k.name ? assigned[k.name] : undefined;
      el.classList.toggle('assigned', !!what);
      el.title = k ? (k.name ? DS.keys.label(k.name) : k.label) + (what ? ': ' + what : '') : '';
    });
  }

  // The button's own function again: the profile forgets the assignment, and the device is told.
  var MOUSE_DEFAULTS = ['LeftClick', 'RightClick', 'MiddleClick', 'Back', 'Forward', 'DpiCycling', 'DpiUp', 'DpiDown'];
  // What the device is sent for a button or key back at its default: wireless mice take the button's
  // own function, other devices clear the setting.
  function defaultWrite(index) {
    var wireless = DS.device.protocol === 'W1.0';
    return { type: wireless ? 'MouseFunction' : '',
      task: wireless ? MOUSE_DEFAULTS[index - FIRST_BUTTON_INDEX] || 'Disable' : '' };
  }

  function restoreDefault() {
    if (!target) return;
    var key = DS.findModeKey(target.index);
    if (key) key.parentNode.removeChild(key);
    var write = defaultWrite(target.index);
    return DS.saveAndWrite(target.index, write.type, write.task, {}, target.label).then(function () {
      setKind('function');
      showCurrent();
      changed();
    });
  }

  // Keyboards without key rows of their own take the key rows of the first keyboard definition.
  function loadDefinition() {
    definitionIndex = {};
    // The device's own definition is the one the page core read already.
    var definition = function (name) {
      if (name === DS.device.protocol) return Promise.resolve(DS.definition);
      return DS.call({ FuncName: 'GetLocalConf', Name: name }).then(function (r) {
        return r.ok && r.text ? new DOMParser().parseFromString(r.text.replace(/^\uFEFF/, ''), 'application/xml') : null;
      });
    };
    var read = function (name) {
      return definition(name).then(function (doc) {
        var found = 0;
        if (!doc) return found;
        Array.prototype.forEach.call(doc.getElementsByTagName('Key'), function (row) {
          var task = row.getAttribute('Task') || '';
          var name = row.getAttribute('Name') || row.getAttribute('name') || '';
          if (/^Button[0-9]+$/.test(task) && name && row.getAttribute('Index') && definitionIndex[name] === undefined) {
            definitionIndex[name] = parseInt(row.getAttribute('Index'), 10);
            found++;
          }
        });
        return found;
      });
    };
    return read(DS.device.protocol).then(function (found) {
      if (!found && DS.device.kind === 'keyboard' && DS.device.protocol !== 'K1.0') return read('K1.0');
    });
  }

  function setUp() {
    var mouse = DS.device.kind === 'mouse';
    $('button-list').hidden = !mouse;
    $('assign-matrix').hidden = mouse;
    $('assign-hint').textContent = mouse ?
      DS.t('Saved in the mouse itself: it works on any computer, with or without this program. Choose a button, then what it does.') :
      DS.t('Saved in the keyboard itself. Click a key, then choose what it does.');
    $('assign-media-choice').hidden = DS.device.protocol === 'W1.0';
    $('assign-hotkey-hint').textContent = DS.t(hotKeyHint());
    showNotTaken([]);
    fillSelect($('assign-function'), FUNCTIONS);
    fillSelect($('assign-media'), MEDIA);
    DS.macros.fillSelect($('assign-macro'));
    $('assign-no-macros').hidden = DS.macros.all().length > 0;
    $('assign-editor').hidden = true;
    target = null;
    if (mouse) renderButtons(); else renderKeys();
    refreshList();
    loadDefinition();
  }

  Array.prototype.forEach.call(panel.querySelectorAll('input[name="assign-kind"]'), function (r) {
    r.addEventListener('change', function () { setKind(r.value); });
  });
  var hotKeyEditor = DS.keys.hotKeyEditor($('assign-hotkey'), $('assign-hotkey-clear'),
    function (names, notTaken) { showNotTaken(notTaken); }, hotKeyFits);
  $('assign-macro').addEventListener('change', showLeftOut);
  $('assign-default').addEventListener('click', restoreDefault);
  function changed() {
    refreshList();
    if (DS.mouseButtons) DS.mouseButtons.showDeviceTask();
  }
  $('assign-apply').addEventListener('click', function () {
    var p = apply();
    if (p) p.then(changed);
  });

  DS.onReady(setUp);
  // What the device keeps for the button at that setting index: {text, isDefault}.
  function buttonTask(index) {
    var key = DS.findModeKey(index);
    var task = key ? key.getElementsByTagName('Task')[0] : null;
    if (task) return { text: describe(key), isDefault: false };
    var own = MOUSE_DEFAULTS[index - FIRST_BUTTON_INDEX];
    var label = own ? (FUNCTIONS.filter(function (r) { return r[0] === own; })[0] || [own, own])[1] : '';
    return { text: own ? DS.t('Default ({what})', { what: DS.t(label) }) : DS.t('Default'), isDefault: true };
  }

  // The buttons or keys that play the macro: [{index, label, key, task}], in the profile's order.
  function macroUsers(name) {
    var users = [];
    Array.prototype.forEach.call(DS.section('Mode').getElementsByTagName('Key'), function (key) {
      var task = key.getElementsByTagName('Task')[0];
      if (!task || task.getAttribute('Type') !== 'Macro' || task.getAttribute('Label') !== name) return;
      var index = parseInt(key.getAttribute('Index'), 10);
      var label = DS.device.kind === 'mouse' ? MOUSE_BUTTONS[index - FIRST_BUTTON_INDEX] || 'Button' :
        'Key ' + DS.keys.label(key.getAttribute('Name') || '');
      users.push({ index: index, label: label, key: key, task: task });
    });
    return users;
  }

  // The writes one after another, once the profile (which the device writer reads) is saved.
  // Resolves with {ok, text}: the first refusal, or ok.
  function writeAll(writes) {
    return DS.saveProfile().then(function (saved) {
      if (!saved) return { ok: false, text: DS.t('The profile could not be saved, so nothing was sent to the device.') };
      return writes.reduce(function (chain, w) {
        return chain.then(function (r) { return r.ok ? DS.writeDevice(w.index, w.type, w.task, w.options, w.label) : r; });
      }, Promise.resolve({ ok: true }));
    }).then(function (r) {
      changed();
      showCurrent();
      return r;
    });
  }

  // The macro's new steps into every button or key that plays it, in the profile and on the device.
  function rewriteMacro(users, steps) {
    var script = DS.macros.script(steps, DS.device.protocol);
    return writeAll(users.map(function (u) {
      u.task.setAttribute('Value', script);
      return { index: u.index, type: 'Macro', task: script, label: u.label, options: {
        count: u.key.getAttribute('PlayCount') || 1, delay: u.key.getAttribute('PlayDelay') || 0,
        manner: u.key.getAttribute('PlayWay') || 0 } };
    }));
  }

  // The buttons or keys back at their defaults, in the profile and on the device.
  function clearKeys(users) {
    return writeAll(users.map(function (u) {
      if (u.key.parentNode) u.key.parentNode.removeChild(u.key);
      var write = defaultWrite(u.index);
      return { index: u.index, type: write.type, task: write.task, label: u.label, options: {} };
    }));
  }

  DS.assign = { setUp: setUp, buttonTask: buttonTask, macroUsers: macroUsers, rewriteMacro: rewriteMacro,
    clearKeys: clearKeys, refreshMacros: function () {
      DS.macros.fillSelect($('assign-macro'));
      $('assign-no-macros').hidden = DS.macros.all().length > 0;
      showLeftOut();
    } };
})();
