// "Mouse buttons": what the right, middle and side buttons do anywhere on the desktop while this program
// runs. Each can type keys, type a text, start a program or play a recorded macro, once per click or
// again and again while held. The program keeps the key map in "/mousebuttons.xml" and plays it
// through its virtual keyboard and mouse. What the mouse itself keeps for a button ("Buttons & keys") comes first: a button
// the mouse gives another task sends no click for the program to play on.
(function () {
  'use strict';
  var DS = window.DeviceSettings;
  var $ = function (id) { return document.getElementById(id); };
  var FILE = '/mousebuttons.xml';

  var style = document.createElement('link');
  style.rel = 'stylesheet';
  style.href = 'css/mousebuttons.css';
  document.head.appendChild(style);

  // The buttons by their key in the key map (the press state of the button, flag 10).
  // index: the button's setting in the mouse itself (the "Buttons & keys" tab).
  var BUTTONS = [
    { code: 4, index: 62, label: 'Right button' },
    { code: 16, index: 63, label: 'Middle button (wheel click)' },
    { code: 64, index: 64, label: 'Back (side button)' },
    { code: 256, index: 65, label: 'Forward (side button)' }
  ];
  var PROGRAMS = [
    { value: 'calculatrice', label: 'Calculator' },
    { value: 'notepad', label: 'Text editor' },
    { value: 'iexplore.exe', label: 'Web browser' },
    { value: 'mail', label: 'Mail' },
    { value: 'explorer.exe', label: 'File manager' },
    { value: 'wmplayer.exe', label: 'Media player' },
    { value: 'stikynot', label: 'Notes' }
  ];
  // Key names of the macro steps as the program's key table spells them, where they differ.
  var TABLE_NAMES = { '`': 'Tilde', '-': 'Minus', '[': 'LBracket', ']': 'RBracket', '\\': 'Backslash',
    ';': 'Semicolon', "'": 'Quote', ',': 'Comma', '.': 'Period', '/': 'Slash', 'Print Screen': 'PrintScreen',
    'Scroll Lock': 'ScrollLock', 'Page Up': 'PageUp', 'Page Down': 'PageDown', 'Right Shift': 'RShift',
    'Right Ctrl': 'RCtrl', 'Right Alt': 'RAlt', 'Right Windows': 'RWin', 'Application': 'AppKey',
    'Num Lock': 'NumLock', 'Num /': 'NumSlash', 'Num *': 'NumStar', 'Num -': 'NumMinus', 'Num +': 'NumPlus',
    'Num Enter': 'NumEnter', 'Num .': 'NumPeriod' };

  var template = null;   // the program's key-map template (XML document)
  var bindings = {};     // button code -> {action, key, mods, text, program, macro, play, count, delay}
  var selected = 4;

  var panel = DS.addPanel({ id: 'mousebuttons', title: 'Mouse buttons', order: 15 });
  panel.innerHTML =
    '<p class="notice-line" id="mb-access" hidden></p>' +
    '<p class="hint where">Played by this program while it runs, on this computer only. What the mouse keeps ' +
    'itself is in "Buttons & keys" and works on any computer. When both are set, the mouse wins: a button it ' +
    'gives another task no longer clicks, so nothing here plays for it.</p>' +
    '<ul class="button-list mb-list" id="mb-list" aria-label="Mouse buttons"></ul>' +
    '<div class="editor" id="mb-editor">' +
    '  <h3 id="mb-title"></h3>' +
    '  <p class="current">In the mouse: <span id="mb-device-task"></span></p>' +
    '  <p class="notice-line" id="mb-device-wins" hidden>The mouse gives this button another task, so what you ' +
    'choose here does not play until the button is back to its default in "Buttons & keys".</p>' +
    '  <div class="choices" role="radiogroup" aria-label="Task">' +
    '    <label><input type="radio" name="mb-action" value="none"> Normal click</label>' +
    '    <label><input type="radio" name="mb-action" value="key"> Key or hot key</label>' +
    '    <label><input type="radio" name="mb-action" value="text"> Text</label>' +
    '    <label><input type="radio" name="mb-action" value="program"> Start a program</label>' +
    '    <label><input type="radio" name="mb-action" value="macro"> Macro</label>' +
    '  </div>' +
    '  <div class="mb-field" data-for="key">' +
    '    <input type="text" id="mb-hotkey" placeholder="Click here, then press the keys" aria-label="Hot key">' +
    '    <button type="button" id="mb-hotkey-clear">Clear</button>' +
    '    <p class="hint">Up to three keys with Ctrl, Shift, Alt or Win.</p></div>' +
    '  <div class="mb-field" data-for="text"><label class="inline">Text <input type="text" id="mb-text" maxlength="200" ' +
    '    placeholder="Letters, digits and punctuation"></label></div>' +
    '  <div class="mb-field" data-for="program"><label class="inline">Program <select id="mb-program"></select></label></div>' +
    '  <div class="mb-field" data-for="macro"><label class="inline">Macro <select id="mb-macro"></select></label>' +
    '    <span class="hint" id="mb-no-macro">Record a macro in the Macros tab first.</span></div>' +
    '  <div class="mb-field mb-play" data-for="key text program macro">' +
    '    <label class="inline">Play <select id="mb-play">' +
    '      <option value="1">once per click</option><option value="2">again and again while held</option></select></label>' +
    '    <label class="inline" id="mb-count-label">Times <input type="number" id="mb-count" min="1" max="1000" value="1"></label>' +
    '    <label class="inline">Pause after each (ms) <input type="number" id="mb-delay" min="0" max="60000" value="0"></label>' +
    '    <p class="notice-line" id="mb-play-gone" hidden>This button was set to start with one click and stop with ' +
    'the next, which the program does not play: it does nothing until you choose how it plays and save.</p>' +
    '  </div>' +
    '  <div class="buttons"><button type="button" class="apply" id="mb-save">Save mouse buttons</button></div>' +
    '</div>';

  function option(select, value, label) { select.appendChild(DS.element('option', { value: value }, label)); }
  PROGRAMS.forEach(function (p) { option($('mb-program'), p.value, p.label); });
  var hotKeyEditor = DS.keys.hotKeyEditor($('mb-hotkey'), $('mb-hotkey-clear'), function () { takeFields(); });

  // Key names as the program's key table spells them, and back.
  function tableName(name) {
    return TABLE_NAMES[name] || (/^Num \d$/.test(name) ? 'Num' + name.charAt(4) : name);
  }
  function pageName(name) {
    var found = Object.keys(TABLE_NAMES).filter(function (n) { return TABLE_NAMES[n] === name; })[0];
    if (found) return found;
    if (/^Num\d$/.test(name)) return 'Num ' + name.charAt(3);
    return name;
  }

  function binding(code) {
    if (!bindings[code]) bindings[code] = { action: 'none', keys: [], text: '', program: 'calculatrice',
      macro: '', play: '1', count: 1, delay: 0 };
    return bindings[code];
  }

  function macroNames() {
    return DS.macros ? DS.macros.all().map(function (m) { return m.name; }) : [];
  }

  function describe(b) {
    switch (b.action) {
      case 'key': return DS.t('Keys {keys}', { keys: b.keys.map(DS.keys.label).join(' + ') });
      case 'text': return 'Types “' + b.text + '”';
      case 'program': return 'Program: ' + ((PROGRAMS.filter(function (p) { return p.value === b.program; })[0] || {}).label || '');
      case 'macro': return 'Macro “' + b.macro + '”';
    }
    return 'Normal click';
  }

  function renderList() {
    var list = $('mb-list');
    list.textContent = '';
    BUTTONS.forEach(function (btn) {
      var li = DS.element('li', { 'data-code': String(btn.code) });
      li.appendChild(DS.element('span', {}, btn.label));
      li.appendChild(DS.element('small', {}, describe(binding(btn.code))));
      li.classList.toggle('selected', btn.code === selected);
      li.addEventListener('click', function () { selected = btn.code; renderList(); renderEditor(); });
      list.appendChild(li);
    });
  }

  function renderEditor() {
    var b = binding(selected);
    $('mb-title').textContent = BUTTONS.filter(function (x) { return x.code === selected; })[0].label;
    Array.prototype.forEach.call(document.getElementsByName('mb-action'), function (r) { r.checked = r.value === b.action; });
    hotKeyEditor.set(b.keys);
    showDeviceTask();
    $('mb-text').value = b.text;
    $('mb-program').value = b.program;
    var names = macroNames();
    var select = $('mb-macro');
    select.textContent = '';
    names.forEach(function (n) { select.appendChild(DS.element('option', { value: n, translate: 'no' }, n)); });
    if (b.macro && names.indexOf(b.macro) < 0) option(select, b.macro, b.macro + ' (no longer in the Macros tab)');
    select.value = b.macro || names[0] || '';
    $('mb-no-macro').hidden = names.length > 0;
    $('mb-play').value = b.play;
    $('mb-play-gone').hidden = !b.playGone;
    $('mb-count').value = String(b.count);
    $('mb-delay').value = String(b.delay);
    showFields();
  }

  function showFields() {
    var action = binding(selected).action;
    Array.prototype.forEach.call(panel.querySelectorAll('.mb-field'), function (f) {
      f.hidden = f.getAttribute('data-for').split(' ').indexOf(action) < 0;
    });
    $('mb-count-label').hidden = $('mb-play').value !== '1';
  }

  function clampInt(text, min, max, fallback) {
    var v = parseInt(text, 10);
    if (isNaN(v)) return fallback;
    return Math.max(min, Math.min(max, v));
  }

  // The editor's fields into the selected button's binding.
  function takeFields() {
    var b = binding(selected);
    var checked = panel.querySelector('input[name="mb-action"]:checked');
    b.action = checked ? checked.value : 'none';
    b.keys = hotKeyEditor.get();
    b.text = $('mb-text').value;
    b.program = $('mb-program').value;
    b.macro = $('mb-macro').value;
    if (b.play !== $('mb-play').value) b.playGone = false;
    b.play = $('mb-play').value;
    b.count = clampInt($('mb-count').value, 1, 1000, 1);
    b.delay = clampInt($('mb-delay').value, 0, 60000, 0);
    showFields();
    renderList();
  }
  panel.addEventListener('change', takeFields);
  panel.addEventListener('input', function (e) { if (e.target.id === 'mb-text') takeFields(); });

  // A recorded macro as the program's macro steps.
  function macroText(name) {
    var macro = DS.macros ? DS.macros.find(name) : null;
    if (!macro) return '';
    return macro.steps.map(function (s) {
      var key = TABLE_NAMES[s.value] || (/^Num \d$/.test(s.value) ? 'Num' + s.value.charAt(4) : s.value);
      switch (s.kind) {
        case 'down': return '按下(' + key + ')';
        case 'up': return '弹起(' + key + ')';
        case 'delay': return '延迟(' + s.value + ')';
        case 'mdown': return '按下(' + (s.value === 'right' ? '右键' : '左键') + ')';
        case 'mup': return '弹起(' + (s.value === 'right' ? '右键' : '左键') + ')';
        case 'move':
          // The program moves up for a positive y; the page records down as positive.
          var xy = s.value.split(',');
          return '相对位移XY(' + (parseInt(xy[0], 10) || 0) + ',' + (-(parseInt(xy[1], 10) || 0)) + ')';
      }
      return '';
    }).join('');
  }

  // type and value of a binding in the key map; null for a normal click.
  function assignment(b) {
    switch (b.action) {
      case 'key': return b.keys.length ? { type: 'Keyboard', value: b.keys.map(tableName).join('+') } : null;
      case 'text': return b.text ? { type: 'text', value: b.text } : null;
      case 'program': return { type: 'shortcut', value: b.program };
      case 'macro': var text = macroText(b.macro); return text ? { type: 'Macro', value: text, desc: b.macro } : null;
    }
    return null;
  }

  // The template with the bound buttons filled in.
  function keyMapText() {
    var doc = template.cloneNode(true);
    Array.prototype.forEach.call(doc.documentElement.getElementsByTagName('key'), function (key) {
      if (key.getAttribute('flag') !== '10') return;
      var code = parseInt(key.getAttribute('scancode'), 10);
      var b = bindings[code];
      var a = b ? assignment(b) : null;
      if (!a) return;
      key.setAttribute('type', a.type);
      key.setAttribute('desc', a.desc || '');
      // Readers of the map tell one key from a combination by this.
      key.setAttribute('command', b.action === 'key' && b.keys.length > 1 ? 'combo' : b.action);
      key.setAttribute('playtype', b.play);
      key.setAttribute('playcount', String(b.play === '1' ? b.count : 1));
      key.setAttribute('playdelay', String(b.delay));
      var value = doc.createElement('value');
      value.setAttribute('value', a.value);
      key.appendChild(value);
    });
    return new XMLSerializer().serializeToString(doc);
  }

  // The saved key map back into the editor's bindings.
  function readKeyMap(doc) {
    Array.prototype.forEach.call(doc.documentElement.getElementsByTagName('key'), function (key) {
      if (key.getAttribute('flag') !== '10' || !key.firstElementChild) return;
      var code = parseInt(key.getAttribute('scancode'), 10);
      if (!BUTTONS.some(function (x) { return x.code === code; })) return;
      var b = binding(code);
      var value = key.firstElementChild.getAttribute('value') || '';
      var type = key.getAttribute('type');
      b.action = key.getAttribute('command') || 'none';
      if (type === 'Keyboard') {
        b.action = 'key';
        b.keys = value.split('+').filter(Boolean).map(pageName);
      } else if (type === 'text') {
        b.text = value;
      } else if (type === 'shortcut') {
        b.program = value;
      } else if (type === 'Macro') {
        b.macro = key.getAttribute('desc') || '';
      }
      // A play type the program does not play (an earlier page's "on and off") starts nothing: say so.
      var play = key.getAttribute('playtype');
      b.play = ['1', '2'].indexOf(play) >= 0 ? play : '1';
      b.playGone = play === '4';
      b.count = clampInt(key.getAttribute('playcount'), 1, 1000, 1);
      b.delay = clampInt(key.getAttribute('playdelay'), 0, 60000, 0);
    });
  }

  function parse(text) {
    var doc = new DOMParser().parseFromString(text || '', 'application/xml');
    if (doc.getElementsByTagName('parsererror').length || !doc.documentElement || doc.documentElement.nodeName !== 'map')
      return null;
    return doc;
  }

  function refresh(text) {
    return DS.call({ FuncName: 'RefreshVirtualDrive', VirtualStr: text }, 4000);
  }

  // The key map saved and handed to the program again, with each macro's steps as the Macros tab has
  // them now. Resolves with {ok, text}: ok once the file is saved (the notice above says what keeps it
  // from playing).
  function saveKeyMap() {
    var text = keyMapText();
    return DS.call({ FuncName: 'ModifyFileFromStr', FilePath: FILE, ContentStr: text }).then(function (saved) {
      if (saved.ok !== true) return { ok: false, text: DS.t('The mouse buttons could not be saved.') };
      return refresh(text).then(function () { return { ok: true, text: '' }; });
    });
  }

  // The buttons this program plays the macro on: [{code, label}].
  function macroUsers(name) {
    if (!template) return [];
    return BUTTONS.filter(function (btn) {
      var b = bindings[btn.code];
      return b && b.action === 'macro' && b.macro === name;
    }).map(function (btn) { return { code: btn.code, label: btn.label + ' in "Mouse buttons"' }; });
  }

  // Those buttons play the macro's new steps, or, with clear, click normally again.
  function replayMacro(users, clear) {
    users.forEach(function (u) { if (clear) binding(u.code).action = 'none'; });
    return saveKeyMap().then(function (r) {
      renderList();
      renderEditor();
      return r;
    });
  }

  $('mb-save').addEventListener('click', function () {
    takeFields();
    var b = binding(selected);
    if (b.action === 'text' && !b.text) { DS.status('Type the text the button should type.', 'error'); return; }
    if (b.action === 'key' && !b.keys.length) { DS.status('Press the keys the button should type.', 'error'); return; }
    if (b.action === 'macro' && !assignment(b)) { DS.status('Choose a macro with at least one step.', 'error'); return; }
    var text = keyMapText();
    // What is saved now plays as the editor shows it.
    Object.keys(bindings).forEach(function (code) { bindings[code].playGone = false; });
    $('mb-play-gone').hidden = true;
    DS.status('Saving the mouse buttons…', '');
    DS.call({ FuncName: 'ModifyFileFromStr', FilePath: FILE, ContentStr: text }).then(function (saved) {
      return refresh(text).then(function (r) {
        if (r.ok === true) DS.status('Mouse buttons saved. They work everywhere now.', 'ok');
        else if (saved.ok === true)
          DS.status('Mouse buttons saved, but they cannot take effect yet: ' +
            (missing.length ? 'see what is missing above.' : 'the program cannot take over the mouse buttons.'), 'error');
        else DS.status('The mouse buttons could not be saved.', 'error');
      });
    });
  });

  // What the mouse itself does with the selected button, and whether that keeps this tab's task from playing.
  function showDeviceTask() {
    var button = BUTTONS.filter(function (x) { return x.code === selected; })[0];
    var own = DS.assign && DS.device ? DS.assign.buttonTask(button.index) : null;
    $('mb-device-task').textContent = own ? own.text : '';
    $('mb-device-wins').hidden = !own || own.isDefault;
  }

  // What this computer lacks for the buttons to play, said as the tab opens.
  var missing = [];
  function showAccess(r) {
    var access = null;
    try { access = r.ok ? JSON.parse(r.text) : null; } catch (e) { access = null; }
    missing = [];
    if (!access) return;
    if (!access.virtualDevice)
      missing.push(DS.t('The virtual keyboard and mouse are not running: start qvtouch (see the read-me).'));
    if (access.uinput === 'missing')
      missing.push(DS.t('{path} is missing: load the uinput module (sudo modprobe uinput).', { path: access.path }));
    else if (access.uinput === 'denied')
      missing.push(DS.t('This program may not write to {path}: add yourself to its group (see the read-me).', { path: access.path }));
    if (access.mice === 'denied')
      missing.push(DS.t('This program may not read the mice: add yourself to the input group (see the read-me).'));
    else if (access.mice === 'none')
      missing.push(DS.t('No mouse was found.'));
    var notice = $('mb-access');
    notice.textContent = missing.length ?
      DS.t('The buttons below cannot play their tasks on this computer yet.') + ' ' + missing.join(' ') : '';
    notice.hidden = !missing.length;
  }

  DS.onReady(function (device) {
    var mouse = device.kind === 'mouse';
    DS.setPanelAvailable('mousebuttons', mouse);
    if (!mouse) return;
    DS.call({ FuncName: 'GetMouseButtonAccess' }).then(showAccess);
    DS.call({ FuncName: 'GetVirtualDevice' }).then(function (r) {
      template = r.ok ? parse(r.text) : null;
      if (!template) {
        DS.setPanelAvailable('mousebuttons', false);
        return null;
      }
      return DS.call({ FuncName: 'ReadFileToStr', FilePath: FILE, Xpath: '/map' });
    }).then(function (r) {
      if (!r) return;
      var saved = r.ok ? parse(r.text) : null;
      if (saved) {
        readKeyMap(saved);
        refresh(new XMLSerializer().serializeToString(saved));  // the saved buttons work from now on
      }
      renderList();
      renderEditor();
    });
  });

  renderList();
  renderEditor();
  DS.mouseButtons = {
    keyMapText: function () { return template ? keyMapText() : ''; },
    macroUsers: macroUsers,
    replayMacro: replayMacro,
    // Buttons that play a renamed macro follow it.
    renameMacro: function (from, to) {
      Object.keys(bindings).forEach(function (code) { if (bindings[code].macro === from) bindings[code].macro = to; });
    },
    // What this program plays for the mouse's button at that setting index; null when it plays nothing.
    taskOf: function (index) {
      var button = BUTTONS.filter(function (x) { return x.index === Number(index); })[0];
      var b = button ? bindings[button.code] : null;
      return b && assignment(b) ? describe(b) : null;
    },
    showDeviceTask: showDeviceTask
  };
})();
