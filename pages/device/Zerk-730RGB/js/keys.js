// Keys of the settings page: the keyboard's 6 x 21 lighting matrix (the names the program's lighting
// takes), each key's name in the device definitions (the names hot keys and macros take), its label,
// and the browser's key codes for recording. Also the clickable key matrix both tabs use.
(function () {
  'use strict';
  var DS = window.DeviceSettings;

  // Matrix name, definition name, label. '' cells have no key.
  var M = [
    // row 0
    ['ESC', 'Esc', 'Esc'], '', ['F1', 'F1'], ['F2', 'F2'], ['F3', 'F3'], ['F4', 'F4'], ['F5', 'F5'], ['F6', 'F6'],
    ['F7', 'F7'], ['F8', 'F8'], ['F9', 'F9'], ['F10', 'F10'], ['F11', 'F11'], ['F12', 'F12'],
    ['PRINTSCREEN', 'Print Screen', 'PrtSc'], ['SCROLLLOCK', 'Scroll Lock', 'ScrLk'], ['PAUSE', 'Pause', 'Pause'],
    '', '', '', '',
    // row 1
    ['TILDE', '`', '`'], ['1', '1'], ['2', '2'], ['3', '3'], ['4', '4'], ['5', '5'], ['6', '6'], ['7', '7'],
    ['8', '8'], ['9', '9'], ['0', '0'], ['MINUS', '-', '-'], ['EQUAL', '=', '='], ['BACKSPACE', 'Backspace', 'Bksp'],
    ['INSERT', 'Insert', 'Ins'], ['HOME', 'Home', 'Home'], ['PAGEUP', 'Page Up', 'PgUp'], ['NUMLOCK', 'Num Lock', 'Num'],
    ['NUMSLASH', 'Num /', '/'], ['NUMSTAR', 'Num *', '*'], ['NUMMINUS', 'Num -', '-'],
    // row 2
    ['TAB', 'Tab', 'Tab'], ['Q', 'Q'], ['W', 'W'], ['E', 'E'], ['R', 'R'], ['T', 'T'], ['Y', 'Y'], ['U', 'U'],
    ['I', 'I'], ['O', 'O'], ['P', 'P'], ['LBRACKET', '[', '['], ['RBRACKET', ']', ']'], ['BACKSLASH', '\\', '\\'],
    ['DELETE', 'Delete', 'Del'], ['END', 'End', 'End'], ['PAGEDOWN', 'Page Down', 'PgDn'], ['NUM7', 'Num 7', '7'],
    ['NUM8', 'Num 8', '8'], ['NUM9', 'Num 9', '9'], ['NUMPLUS', 'Num +', '+'],
    // row 3
    ['CAPSLOCK', 'CapsLock', 'Caps'], ['A', 'A'], ['S', 'S'], ['D', 'D'], ['F', 'F'], ['G', 'G'], ['H', 'H'],
    ['J', 'J'], ['K', 'K'], ['L', 'L'], ['SEMICOLON', ';', ';'], ['QUOTE', '\'', '\''], ['ENTER', 'Enter', 'Enter'],
    '', '', '', '', ['NUM4', 'Num 4', '4'], ['NUM5', 'Num 5', '5'], ['NUM6', 'Num 6', '6'], '',
    // row 4
    ['LSHIFT', 'Left Shift', 'Shift'], ['Z', 'Z'], ['X', 'X'], ['C', 'C'], ['V', 'V'], ['B', 'B'], ['N', 'N'],
    ['M', 'M'], ['COMMA', ',', ','], ['PERIOD', '.', '.'], ['SLASH', '/', '/'], '', ['RSHIFT', 'Right Shift', 'Shift'],
    '', '', ['UP', 'Up', '\u2191'], '', ['NUM1', 'Num 1', '1'], ['NUM2', 'Num 2', '2'], ['NUM3', 'Num 3', '3'],
    ['NUMENTER', 'Num Enter', 'Enter'],
    // row 5
    ['LCTRL', 'Left Ctrl', 'Ctrl'], ['LWIN', 'Left Windows', 'Win'], ['LALT', 'Left Alt', 'Alt'], '', '',
    ['SPACEBAR', 'Space', 'Space'], '', '', '', ['RALT', 'Right Alt', 'Alt'], ['FN', '', 'Fn'],
    ['APPKEY', 'Application', 'Menu'], '', ['RCTRL', 'Right Ctrl', 'Ctrl'], ['LEFT', 'Left', '\u2190'],
    ['DOWN', 'Down', '\u2193'], ['RIGHT', 'Right', '\u2192'], ['NUM0', 'Num 0', '0'], '', ['NUMPERIOD', 'Num .', '.'], ''
  ];

  var matrix = M.map(function (cell, p) {
    if (!cell) return null;
    return { position: p, row: Math.floor(p / 21), column: p % 21, matrix: cell[0], name: cell[1], label: cell[2] || cell[1] };
  });
  var byName = {};
  var byMatrix = {};
  matrix.forEach(function (k) {
    if (!k) return;
    byMatrix[k.matrix] = k;
    if (k.name) byName[k.name] = k;
  });
  // Keys outside the matrix that hot keys and macros may still use.
  [['RWIN', 'Right Windows', 'Right Win'], ['', 'Ctrl', 'Ctrl'], ['', 'Shift', 'Shift'], ['', 'Alt', 'Alt'],
    ['', 'Win', 'Win']].forEach(function (k) {
    byName[k[1]] = { position: -1, matrix: k[0], name: k[1], label: k[2] };
  });
  for (var f = 1; f <= 12; f++) byName['F' + f].label = 'F' + f;

  // The browser's key codes (KeyboardEvent.code) by definition name.
  var CODES = {
    Escape: 'Esc', Backquote: '`', Minus: '-', Equal: '=', Backspace: 'Backspace', Tab: 'Tab',
    BracketLeft: '[', BracketRight: ']', Backslash: '\\', CapsLock: 'CapsLock', Semicolon: ';', Quote: '\'',
    Enter: 'Enter', Comma: ',', Period: '.', Slash: '/', Space: 'Space', ShiftLeft: 'Left Shift',
    ShiftRight: 'Right Shift', ControlLeft: 'Left Ctrl', ControlRight: 'Right Ctrl', AltLeft: 'Left Alt',
    AltRight: 'Right Alt', MetaLeft: 'Left Windows', MetaRight: 'Right Windows', OSLeft: 'Left Windows',
    OSRight: 'Right Windows', ContextMenu: 'Application', PrintScreen: 'Print Screen', ScrollLock: 'Scroll Lock',
    Pause: 'Pause', Insert: 'Insert', Home: 'Home', PageUp: 'Page Up', Delete: 'Delete', End: 'End',
    PageDown: 'Page Down', ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
    NumLock: 'Num Lock', NumpadDivide: 'Num /', NumpadMultiply: 'Num *', NumpadSubtract: 'Num -',
    NumpadAdd: 'Num +', NumpadEnter: 'Num Enter', NumpadDecimal: 'Num .'
  };

  function nameFromCode(code) {
    if (CODES[code]) return CODES[code];
    var m = /^Key([A-Z])$/.exec(code) || /^Digit([0-9])$/.exec(code) || /^(F(?:[1-9]|1[0-2]))$/.exec(code);
    if (m) return m[1];
    m = /^Numpad([0-9])$/.exec(code);
    return m ? 'Num ' + m[1] : '';
  }

  // The definition name a protocol takes for a key: the named keys of "M4.0" go by their matrix name.
  var KEEP_NAME = /^([A-Z0-9]|F[0-9]+|Application|Space|Ctrl|Shift|Alt|Win)$/;
  function taskName(name, protocol) {
    var k = byName[name];
    if (protocol === 'M4.0' && k && k.matrix && !KEEP_NAME.test(name)) return k.matrix;
    return name;
  }

  var MODIFIERS = ['Ctrl', 'Shift', 'Alt', 'Win'];
  function modifierOf(name) {
    var m = /^(?:Left|Right) (Ctrl|Shift|Alt|Windows)$/.exec(name);
    if (!m) return MODIFIERS.indexOf(name) >= 0 ? name : '';
    return m[1] === 'Windows' ? 'Win' : m[1];
  }

  function label(name) {
    var k = byName[name];
    if (!k) return name;
    if (/^(Left|Right) /.test(name)) return name.replace('Windows', 'Win');
    if (/^Num ./.test(name) && name !== 'Num Lock') return 'Keypad ' + name.substring(4);
    return k.label;
  }

  // Keys bigger than one cell of the matrix, as on the keyboard: they take the empty cells beside or
  // under them.
  var SIZES = { SPACEBAR: { from: 3, columns: 6 }, ENTER: { columns: 2 }, RSHIFT: { from: 11, columns: 2 }, NUM0: { columns: 2 },
    NUMPLUS: { rows: 2 }, NUMENTER: { rows: 2 } };

  // A clickable key matrix in container; onClick(key, event). Returns {cells: matrix name -> element}.
  function renderMatrix(container, onClick) {
    container.textContent = '';
    container.classList.add('key-matrix');
    var cells = {};
    // The empty cells a bigger key takes.
    var covered = {};
    matrix.forEach(function (k, p) {
      var size = k ? SIZES[k.matrix] : null;
      if (!size) return;
      var first = size.from !== undefined ? Math.floor(p / 21) * 21 + size.from : p;
      for (var r = 0; r < (size.rows || 1); r++)
        for (var c = 0; c < (size.columns || 1); c++) covered[first + 21 * r + c] = true;
    });
    matrix.forEach(function (k, p) {
      var el;
      if (!k) {
        if (covered[p]) return;
        el = DS.element('span', { className: 'gap' });
      } else {
        el = DS.element('button', { type: 'button', className: 'key', 'data-key': k.matrix,
          title: k.name ? label(k.name) : k.label }, k.label);
        el.addEventListener('click', function (e) { onClick(k, e); });
        cells[k.matrix] = el;
      }
      var size = SIZES[k ? k.matrix : ''];
      var column = size && size.from !== undefined ? size.from : p % 21;
      el.style.gridRow = String(Math.floor(p / 21) + 1) + (size && size.rows ? ' / span ' + size.rows : '');
      el.style.gridColumn = String(column + 1) + (size && size.columns ? ' / span ' + size.columns : '');
      if (size) el.classList.add('wide');
      container.appendChild(el);
    });
    return { cells: cells };
  }

  // The one key editor of the page: a field that takes the keys pressed in it (Ctrl, Shift, Alt and Win
  // first, then the other keys) and a button that clears it. Both tabs that give a button keys use it.
  // fits(names) says whether a combination is one the button's keeper holds (by default Ctrl, Shift,
  // Alt or Win with at most three other keys); a key that would not fit is not taken. onChange(names,
  // notTaken) follows every change, with the keys pressed since the field was entered that were not
  // taken. Returns {get, set}; set takes what fits of the names and answers the names it left out.
  function hotKeyEditor(input, clearButton, onChange, fits) {
    // Without a rule of its own, a combination saved before is shown as it was saved.
    var trims = !!fits;
    fits = fits || function (names) {
      return names.filter(function (k) { return MODIFIERS.indexOf(k) < 0; }).length <= 3;
    };
    var keys = [];
    var notTaken = [];
    function show() {
      input.value = DS.t(keys.map(label).join(' + '));
      if (onChange) onChange(keys.slice(), notTaken.slice());
    }
    // The combination with the key added where it goes (modifiers first), or null when it does not fit.
    function withKey(list, name) {
      if (list.indexOf(name) >= 0) return list;
      var mods = list.filter(function (k) { return MODIFIERS.indexOf(k) >= 0; });
      var others = list.filter(function (k) { return MODIFIERS.indexOf(k) < 0; });
      if (MODIFIERS.indexOf(name) >= 0) mods.push(name); else others.push(name);
      mods.sort(function (a, b) { return MODIFIERS.indexOf(a) - MODIFIERS.indexOf(b); });
      var next = mods.concat(others);
      return fits(next) ? next : null;
    }
    input.classList.add('hotkey-field');
    input.readOnly = true;
    // The first key pressed after the field is entered starts a new combination.
    var fresh = true;
    input.addEventListener('focus', function () { fresh = true; });
    input.addEventListener('keydown', function (e) {
      e.preventDefault();
      if (e.repeat) return;
      var name = nameFromCode(e.code);
      if (!name) return;
      if (fresh) { keys = []; notTaken = []; fresh = false; }
      name = modifierOf(name) || name;
      var next = withKey(keys, name);
      if (next) keys = next;
      else if (notTaken.indexOf(name) < 0) notTaken.push(name);
      show();
    });
    input.addEventListener('keyup', function (e) { e.preventDefault(); });
    clearButton.addEventListener('click', function () {
      keys = [];
      notTaken = [];
      show();
      input.focus();
      fresh = false;
    });
    return {
      get: function () { return keys.slice(); },
      set: function (names) {
        keys = [];
        notTaken = [];
        if (!trims) keys = (names || []).filter(Boolean);
        else (names || []).filter(Boolean).forEach(function (name) {
          var next = withKey(keys, name);
          if (next) keys = next; else notTaken.push(name);
        });
        input.value = DS.t(keys.map(label).join(' + '));
        return notTaken.slice();
      }
    };
  }

  DS.keys = {
    hotKeyEditor: hotKeyEditor,
    matrix: matrix,
    byName: byName,
    byMatrix: byMatrix,
    nameFromCode: nameFromCode,
    taskName: taskName,
    modifierOf: modifierOf,
    modifiers: MODIFIERS,
    label: label,
    renderMatrix: renderMatrix
  };
})();
