// "Lighting": the lighting effect, its colour, brightness and speed, and on keyboards a colour for each
// key, chosen on a clickable key matrix.
(function () {
  'use strict';
  var DS = window.DeviceSettings;
  var $ = function (id) { return document.getElementById(id); };

  var EFFECTS = [['0', 'Off'], ['1', 'Steady'], ['2', 'Breathing'], ['3', 'Colour cycle'], ['4', 'Wave']];

  var panel = DS.addPanel({ id: 'lighting', title: 'Lighting', order: 40 });
  panel.innerHTML =
    '<h3>Effect</h3>' +
    '<div class="light-settings">' +
    '  <label>Effect <select id="light-effect"></select></label>' +
    '  <label>Colour <input type="color" id="light-colour" value="#ff0000"></label>' +
    '  <label>Brightness <input type="range" id="light-brightness" min="0" max="4" value="4"></label>' +
    '  <label>Speed <input type="range" id="light-speed" min="0" max="4" value="2"></label>' +
    '</div>' +
    '<div class="buttons"><button type="button" class="apply" id="light-apply">Apply effect</button></div>' +
    '<div id="key-colours" hidden>' +
    '  <h3>Key colours</h3>' +
    '  <p class="hint">Click keys to choose them (Ctrl-click to add more), pick a colour, then colour them.</p>' +
    '  <div id="light-matrix"></div>' +
    '  <div class="buttons">' +
    '    <input type="color" id="key-colour" value="#00a0ff" aria-label="Key colour">' +
    '    <button type="button" id="key-select-all">Choose all keys</button>' +
    '    <button type="button" class="apply" id="key-apply">Colour the chosen keys</button>' +
    '    <button type="button" id="key-off">Turn the chosen keys off</button>' +
    '  </div>' +
    '</div>';

  var colours = {};     // matrix name -> RRGGBB
  var chosen = {};      // matrix name -> true
  var cells = {};

  function hex2(n) { return ('0' + (n & 0xFF).toString(16)).slice(-2); }

  function rgb(colour) {
    return [0, 2, 4].map(function (i) { return parseInt(colour.substr(i, 2), 16) || 0; });
  }

  function readEffect() {
    var light = DS.section('Lighting');
    var effect = light.getAttribute('Effect');
    $('light-effect').value = EFFECTS.some(function (e) { return e[0] === effect; }) ? effect : '1';
    var colour = light.getAttribute('Color') || '';
    $('light-colour').value = /^[0-9A-F]{6}$/i.test(colour) ? '#' + colour.toLowerCase() : '#ff0000';
    $('light-brightness').value = light.getAttribute('Brightness') || '4';
    $('light-speed').value = light.getAttribute('Speed') || '2';
  }

  // Effect, speed, brightness, then red, green, blue, in the layout each kind of device takes.
  function effectTask(protocol, effect, speed, brightness, colour) {
    var entries = [effect, speed, brightness].map(function (v) { return hex2(parseInt(v, 10) || 0); })
      .concat(rgb(colour).map(hex2));
    var length = protocol === 'W1.0' ? 6 : protocol === 'K1.0' ? 11 : 10;
    while (entries.length < length) entries.push('00');
    return entries.join(',');
  }

  function applyEffect() {
    var protocol = DS.device.protocol;
    var light = DS.section('Lighting');
    var colour = $('light-colour').value.substring(1).toUpperCase();
    light.setAttribute('Effect', $('light-effect').value);
    light.setAttribute('Color', colour);
    light.setAttribute('Brightness', $('light-brightness').value);
    light.setAttribute('Speed', $('light-speed').value);
    var keyboard = DS.device.kind === 'keyboard';
    var index = keyboard ? 21 : 42;
    if (keyboard) {
      // Keyboards of the property kind read the lighting setting's length from the profile.
      var key = DS.modeKey(index);
      key.setAttribute('Name', 'Lights');
      key.setAttribute('Length', protocol === 'K1.0' ? '11' : '10');
    }
    var task = effectTask(protocol, $('light-effect').value, $('light-speed').value, $('light-brightness').value, colour);
    // Wireless mice take the effect with a check byte after each part.
    var type = protocol === 'W1.0' ? 'LED' : 'Lights';
    return DS.saveAndWrite(index, type, task, {}, 'Lighting');
  }

  // ---- Key colours ------------------------------------------------------------------------------

  function readColours() {
    colours = {};
    Array.prototype.forEach.call(DS.section('KeyColors').getElementsByTagName('Key'), function (k) {
      var name = k.getAttribute('Name') || '';
      var colour = (k.getAttribute('Color') || '').toUpperCase();
      if (DS.keys.byMatrix[name] && /^[0-9A-F]{6}$/.test(colour)) colours[name] = colour;
    });
  }

  function showCells() {
    Object.keys(cells).forEach(function (name) {
      var cell = cells[name];
      var colour = colours[name];
      cell.style.backgroundColor = colour ? '#' + colour : '';
      cell.classList.toggle('lit', !!colour);
      cell.classList.toggle('dark-text', !!colour && rgb(colour).reduce(function (a, b) { return a + b; }, 0) > 380);
      cell.classList.toggle('chosen', !!chosen[name]);
      cell.setAttribute('aria-pressed', chosen[name] ? 'true' : 'false');
    });
  }

  function choose(k, e) {
    if (!(e.ctrlKey || e.metaKey || e.shiftKey)) chosen = {};
    if (chosen[k.matrix] && (e.ctrlKey || e.metaKey || e.shiftKey)) delete chosen[k.matrix];
    else chosen[k.matrix] = true;
    showCells();
  }

  function writeColours() {
    var section = DS.section('KeyColors');
    while (section.firstChild) section.removeChild(section.firstChild);
    var list = [];
    DS.keys.matrix.forEach(function (k) {
      if (!k || !colours[k.matrix]) return;
      var el = DS.profile.createElement('Key');
      el.setAttribute('Name', k.matrix);
      el.setAttribute('Color', colours[k.matrix]);
      section.appendChild(el);
      list.push(k.matrix + '#' + colours[k.matrix]);
    });
    DS.status('Saving…', '');
    return DS.saveProfile().then(function (saved) {
      if (!saved) { DS.status('The profile could not be saved, so nothing was sent to the keyboard.', 'error'); return; }
      return DS.call({ FuncName: 'WriteRGBDevice', Version: DS.device.key, DriverVersion: DS.device.protocol,
        Data: JSON.stringify(list) }, 15000).then(function (r) {
        if (r.ok === true) DS.status('Key colours: saved to the keyboard.', 'ok');
        else if (r.ok === false) DS.status('Key colours: the keyboard did not accept them.', 'error');
        else DS.status('Key colours: the program did not answer. They are kept in the profile; colour the keys again to send them.', 'error');
      });
    });
  }

  function colourChosen(colour) {
    var names = Object.keys(chosen);
    if (!names.length) { DS.status('Click the keys to colour first.', 'error'); return; }
    names.forEach(function (name) {
      if (colour) colours[name] = colour; else delete colours[name];
    });
    showCells();
    return writeColours();
  }

  EFFECTS.forEach(function (e) { $('light-effect').appendChild(DS.element('option', { value: e[0] }, e[1])); });
  $('light-apply').addEventListener('click', applyEffect);
  $('key-apply').addEventListener('click', function () {
    colourChosen($('key-colour').value.substring(1).toUpperCase());
  });
  $('key-off').addEventListener('click', function () { colourChosen(''); });
  $('key-select-all').addEventListener('click', function () {
    chosen = {};
    DS.keys.matrix.forEach(function (k) { if (k) chosen[k.matrix] = true; });
    showCells();
  });

  DS.onReady(function (device) {
    readEffect();
    var keyboard = device.kind === 'keyboard';
    $('key-colours').hidden = !keyboard;
    if (!keyboard) return;
    readColours();
    chosen = {};
    cells = DS.keys.renderMatrix($('light-matrix'), choose).cells;
    showCells();
  });

  DS.lighting = { effectTask: effectTask };
})();
