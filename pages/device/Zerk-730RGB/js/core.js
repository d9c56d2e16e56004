// The device settings page: its core. It finds the device from the address ("?key=<device key>"),
// reads the device's profile file through the program, keeps it up to date as the user changes
// settings, and sends each change to the device. The tabs are panels: each panel script adds its own
// tab and section with DeviceSettings.addPanel and learns of the device with DeviceSettings.onReady.
(function () {
  'use strict';

  var panels = [];
  var readyHandlers = [];
  var ready = false;

  function $(id) { return document.getElementById(id); }

  // Resolves with {ok, text}: ok true or false as the program answered, null when nothing came back
  // in time (or when the page runs outside the program).
  function call(request, waitMs) {
    return new Promise(function (resolve) {
      if (typeof window.cefQuery !== 'function') {
        resolve({ ok: null, text: '' });
        return;
      }
      var timer = setTimeout(function () { resolve({ ok: null, text: '' }); }, waitMs || 4000);
      window.cefQuery({
        request: JSON.stringify(request),
        onSuccess: function (text) { clearTimeout(timer); resolve({ ok: true, text: text }); },
        onFailure: function (code, text) { clearTimeout(timer); resolve({ ok: false, text: text }); }
      });
    });
  }

  // A text in the page's language (see Zerk/js/lang.js); "{name}" parts are filled from values.
  function t(text, values) {
    if (window.PageLanguage) return window.PageLanguage.t(text, values);
    return text.replace(/\{(\w+)\}/g, function (whole, name) { return values && name in values ? values[name] : whole; });
  }

  // The heading: the device's name as the devices page gives it, and its key, each a text of its own
  // so the name is translated where it is a kind ("Keyboard").
  function setTitle(key) {
    var title = $('device-title');
    title.textContent = '';
    title.appendChild(element('span', { className: 'device-kind' }, window.DeviceModels.describe(key).name));
    title.appendChild(document.createTextNode(' ' + key));
  }

  // A message in the status bar; kind 'ok', 'error' or '' (plain).
  function status(text, kind) {
    var el = $('status');
    el.textContent = text || '';
    el.className = kind || '';
  }

  function element(tag, attrs, text) {
    var el = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (name) {
      if (name === 'className') el.className = attrs[name];
      else el.setAttribute(name, attrs[name]);
    });
    if (text !== undefined) el.textContent = text;
    return el;
  }

  // Adds a tab and its section; returns the section. options: {id, title, order (smaller first)}.
  function addPanel(options) {
    var id = options.id;
    var tab = element('button', { type: 'button', role: 'tab', id: 'tab-' + id, 'aria-controls': 'panel-' + id,
      className: 'tab' }, options.title);
    var section = element('section', { id: 'panel-' + id, role: 'tabpanel', 'aria-labelledby': 'tab-' + id,
      className: 'panel' });
    section.hidden = true;
    var entry = { id: id, order: options.order === undefined ? 100 : options.order, tab: tab, section: section };
    panels.push(entry);
    panels.sort(function (a, b) { return a.order - b.order; });
    var tabs = $('tabs');
    var index = panels.indexOf(entry);
    tabs.insertBefore(tab, index + 1 < panels.length ? panels[index + 1].tab : null);
    $('panels').appendChild(section);
    tab.addEventListener('click', function () { showPanel(id); });
    if (panels.length === 1 || (DS.visiblePanel === null && !tab.hidden)) showPanel(id);
    return section;
  }

  function showPanel(id) {
    // A message is about the tab it came from: it does not follow the user to another tab.
    if (DS.visiblePanel !== null && DS.visiblePanel !== id) status('', '');
    panels.forEach(function (p) {
      var on = p.id === id;
      p.section.hidden = !on;
      p.tab.classList.toggle('selected', on);
      p.tab.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    DS.visiblePanel = id;
  }

  // Hides or shows a panel's tab (for settings that only some devices have).
  function setPanelAvailable(id, available) {
    panels.forEach(function (p) {
      if (p.id !== id) return;
      p.tab.hidden = !available;
      if (!available && DS.visiblePanel === id) {
        var first = panels.filter(function (q) { return !q.tab.hidden; })[0];
        if (first) showPanel(first.id);
      }
    });
  }

  function onReady(handler) {
    readyHandlers.push(handler);
    if (ready) handler(DS.device);
  }

  // ---- The profile file -------------------------------------------------------------------------

  function parseXml(text) {
    var doc = new DOMParser().parseFromString(text, 'application/xml');
    if (doc.getElementsByTagName('parsererror').length || !doc.documentElement ||
        doc.documentElement.nodeName !== 'Configuration') return null;
    return doc;
  }

  function newProfile(key, protocol) {
    return parseXml('<Configuration Ver="1.0"><Conf>' +
      '<Key Index="1" Name="DeviceName" Value=""/>' +
      '<Key Index="2" Name="DeviceId" Value="' + key + '"/>' +
      '<Key Index="3" Name="Protocol" Value="' + protocol + '"/>' +
      '</Conf><Mode Index="0"/><Macros/><Dpi/><Lighting/><KeyColors/></Configuration>');
  }

  // The child element of the profile root with that name, made when missing.
  function section(name) {
    var doc = DS.profile;
    var found = null;
    Array.prototype.forEach.call(doc.documentElement.children, function (c) {
      if (!found && c.nodeName === name) found = c;
    });
    if (!found) {
      found = doc.createElement(name);
      doc.documentElement.appendChild(found);
    }
    return found;
  }

  function confValue(index) {
    var keys = section('Conf').getElementsByTagName('Key');
    for (var i = 0; i < keys.length; i++)
      if (keys[i].getAttribute('Index') === String(index)) return keys[i].getAttribute('Value') || '';
    return '';
  }

  function setConfValue(index, name, value) {
    var conf = section('Conf');
    var keys = conf.getElementsByTagName('Key');
    for (var i = 0; i < keys.length; i++) {
      if (keys[i].getAttribute('Index') === String(index)) {
        keys[i].setAttribute('Value', value);
        return;
      }
    }
    var key = DS.profile.createElement('Key');
    key.setAttribute('Index', String(index));
    key.setAttribute('Name', name);
    key.setAttribute('Value', value);
    conf.appendChild(key);
  }

  // The assignment key of the profile for a setting index (under the first mode), made when missing.
  function modeKey(index) {
    var mode = section('Mode');
    var keys = mode.getElementsByTagName('Key');
    for (var i = 0; i < keys.length; i++)
      if (keys[i].getAttribute('Index') === String(index)) return keys[i];
    var key = DS.profile.createElement('Key');
    key.setAttribute('Index', String(index));
    mode.appendChild(key);
    return key;
  }

  function findModeKey(index) {
    var keys = section('Mode').getElementsByTagName('Key');
    for (var i = 0; i < keys.length; i++)
      if (keys[i].getAttribute('Index') === String(index)) return keys[i];
    return null;
  }

  function profileText() {
    return new XMLSerializer().serializeToString(DS.profile);
  }

  function saveProfile() {
    return call({ FuncName: 'ModifyFileFromStr', FilePath: DS.profilePath, ContentStr: profileText() })
      .then(function (r) { return r.ok === true; });
  }

  function loadProfile() {
    return call({ FuncName: 'ReadFileToStr', FilePath: DS.profilePath, Xpath: '/Configuration' })
      .then(function (r) {
        var doc = r.ok ? parseXml(r.text) : null;
        return doc;
      });
  }

  // ---- Writing to the device --------------------------------------------------------------------

  function resultMessage(r, what) {
    if (r.ok === true) return { ok: true, text: what + ': saved to the device.' };
    // The program's own failure text names its function, which says nothing to the user.
    if (r.ok === false) return { ok: false, text: what + ': the device did not accept the change.' };
    return { ok: false, text: what + ': the program did not answer. The change is kept in the profile; apply it again to send it.' };
  }

  // One setting to the device. options: {count, delay, manner}. Resolves with {ok, text}.
  function writeDevice(index, taskType, task, options, what) {
    options = options || {};
    return call({
      FuncName: 'WriteDevice', Version: DS.device.key, DriverVersion: DS.device.protocol, Index: String(index),
      Task: task, TaskType: taskType, TaskCount: String(options.count === undefined ? 1 : options.count),
      TaskDelay: String(options.delay || 0), TaskManner: String(options.manner || 0)
    }, 15000).then(function (r) { return resultMessage(r, what || 'Setting'); });
  }

  // Saves the profile first (the device writer reads it), then writes; reports in the status bar.
  function saveAndWrite(index, taskType, task, options, what) {
    status('Saving…', '');
    return saveProfile().then(function (saved) {
      if (!saved) {
        var failed = { ok: false, text: 'The profile could not be saved, so nothing was sent to the device.' };
        status(failed.text, 'error');
        return failed;
      }
      return writeDevice(index, taskType, task, options, what).then(function (result) {
        status(result.text, result.ok ? 'ok' : 'error');
        return result;
      });
    });
  }

  // ---- The device -------------------------------------------------------------------------------

  var MOUSE_FAMILY = /^25A7FA[0-9A-F]{2}$/i;

  // The device types a user can choose; each is one protocol of the program.
  var DEVICE_TYPES = [
    { protocol: 'K2.0', kind: 'keyboard', label: 'Keyboard' },
    { protocol: 'K1.0', kind: 'keyboard', label: 'Keyboard (first generation)' },
    { protocol: 'M2.0', kind: 'mouse', label: 'Mouse' },
    { protocol: 'M1.0', kind: 'mouse', label: 'Mouse (first generation)' },
    { protocol: 'M4.0', kind: 'mouse', label: 'Mouse with lighting keys' },
    { protocol: 'W1.0', kind: 'mouse', label: 'Wireless mouse' }
  ];

  function deviceType(protocol) {
    return DEVICE_TYPES.filter(function (t) { return t.protocol === protocol; })[0] || null;
  }

  function defaultProtocol(key) {
    return MOUSE_FAMILY.test(key) ? 'W1.0' : 'K2.0';
  }

  function setProtocol(protocol) {
    var type = deviceType(protocol) || deviceType(defaultProtocol(DS.device.key));
    DS.device.protocol = type.protocol;
    DS.device.kind = type.kind;
    DS.device.typeLabel = type.label;
    // Mice of the family keep their settings in memory, written by address, unless taken for a keyboard
    // that keeps them in properties: how much a hot key or a macro holds follows from it.
    DS.device.inMemory = MOUSE_FAMILY.test(DS.device.key) && ['K2.0', 'K3.0', 'K4.0'].indexOf(type.protocol) < 0;
    document.body.dataset.kind = type.kind;
    document.body.dataset.protocol = type.protocol;
  }

  // Whether the device is listed; the notice says so when it is not.
  function checkConnected() {
    return call({ FuncName: 'GetDevicesList' }, 2000).then(function (r) {
      var list = [];
      if (r.ok) { try { list = JSON.parse(r.text); } catch (e) { list = []; } }
      if (!Array.isArray(list)) list = [];
      DS.device.info = list.filter(function (d) { return d && d.Version === DS.device.key; })[0] || null;
      var notice = $('device-notice');
      notice.hidden = !!DS.device.info;
      notice.textContent = DS.device.info ? '' :
        'This device is not connected. Changes are kept in its profile; connect it to send them.';
    });
  }

  // The definition the program writes this kind of device with (null when it cannot be read): what a
  // device holds, such as which macro steps it plays, follows from it.
  function loadDefinition() {
    return call({ FuncName: 'GetLocalConf', Name: DS.device.protocol }, 2000).then(function (r) {
      var doc = r.ok && r.text ?
        new DOMParser().parseFromString(r.text.replace(/^\uFEFF/, ''), 'application/xml') : null;
      DS.definition = doc && !doc.getElementsByTagName('parsererror').length ? doc : null;
    });
  }

  function start() {
    var params = new URLSearchParams(window.location.search);
    var key = (params.get('key') || '').toUpperCase();
    if (!/^[0-9A-F]{1,16}$/.test(key)) {
      var notice = $('device-notice');
      notice.hidden = false;
      notice.textContent = 'No device was chosen. Go back to the devices and open the settings of one of them.';
      panels.forEach(function (p) { p.tab.hidden = true; p.section.hidden = true; });
      return;
    }
    DS.device = { key: key, protocol: '', kind: '', info: null };
    DS.profilePath = '/profile_' + key + '.xml';
    setTitle(key);
    // Back on the devices page, this device is the one chosen.
    $('back').href = '../devices.html?key=' + encodeURIComponent(key);
    call({ FuncName: 'GetDeviceLibrary' }, 2000).then(function (r) {
      $('device-simulated').hidden = !(r.ok && r.text === 'simulated');
    });
    status('Reading the device profile…', '');
    checkConnected().then(function () {
      return loadProfile();
    }).then(function (doc) {
      DS.profile = doc || newProfile(key, defaultProtocol(key));
      if (confValue(2) !== key) setConfValue(2, 'DeviceId', key);
      setProtocol(confValue(3));
      if (confValue(3) !== DS.device.protocol) setConfValue(3, 'Protocol', DS.device.protocol);
      status(doc ? '' : 'This device has no saved settings yet; the defaults are shown.', '');
      return loadDefinition();
    }).then(function () {
      ready = true;
      readyHandlers.forEach(function (h) { h(DS.device); });
      document.body.classList.add('ready');
    });
    if (typeof window.setMessageCallback === 'function') {
      window.setMessageCallback('devicesChanged', function () {
        checkConnected();
        return true;
      });
    }
  }

  var DS = window.DeviceSettings = {
    device: null,
    definition: null,
    profile: null,
    profilePath: '',
    visiblePanel: null,
    deviceTypes: DEVICE_TYPES,
    call: call,
    t: t,
    status: status,
    element: element,
    addPanel: addPanel,
    showPanel: showPanel,
    setPanelAvailable: setPanelAvailable,
    onReady: onReady,
    section: section,
    modeKey: modeKey,
    findModeKey: findModeKey,
    confValue: confValue,
    setConfValue: setConfValue,
    saveProfile: saveProfile,
    writeDevice: writeDevice,
    saveAndWrite: saveAndWrite,
    setProtocol: setProtocol
  };

  document.addEventListener('DOMContentLoaded', start);
})();
