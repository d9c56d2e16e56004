// The pages' language: Chinese when the program says the user's language is Chinese (or the user chose
// it), English otherwise. The pages are written in English; this script puts the Chinese text in place
// of every English text it knows, in the page and in whatever the page's scripts add later. A page takes
// it with one line: <script src=".../Zerk/js/lang.js"></script>.
//
// window.PageLanguage: code ('en' or 'zh'), t(english) -> the text in the page's language,
// choose(code) keeps the user's choice ('zh', 'en', or '' to follow the program) and applies it,
// onChange(handler) is called with the code whenever it changes.
(function () {
  'use strict';

  var ZH = {
    // Start page
    'Your keyboard and mouse, your way': '随心设置你的键盘和鼠标',
    'Set up the connected devices, record macros for the extra buttons, light them up and keep them current.':
      '设置已连接的设备，为额外按键录制宏，点亮灯效，并保持设备为最新版本。',
    'Devices': '设备',
    'Keys, DPI and profiles of every connected keyboard and mouse.': '每个已连接键盘和鼠标的按键、DPI 和配置。',
    'Macros': '宏',
    "Key presses, clicks, moves and delays on the mouse's side buttons.": '在鼠标侧键上设置按键、点击、移动和延时。',
    'Lighting': '灯效',
    'Colours and effects per key, even in time with your music.': '为每个按键设置颜色和效果，还能随音乐律动。',
    'Updates': '更新',
    "New versions of this program and of your devices' firmware.": '本程序和设备固件的新版本。',
    'Opened outside the program: the window buttons have no effect here.': '在程序之外打开：窗口按钮在这里不起作用。',
    // Title bar
    'Minimise': '最小化',
    'Maximise': '最大化',
    'Restore': '还原',
    'Close': '关闭',
    'Back': '返回',
    'Back to the devices': '返回设备列表',
    // Devices page
    'Connected': '已连接',
    'Refresh': '刷新',
    'No supported device is connected.': '没有连接受支持的设备。',
    'Serial': '序列号',
    'Firmware': '固件',
    'Device id': '设备标识',
    'DPI': 'DPI',
    'DPI slot': 'DPI 档位',
    'Reset device': '重置设备',
    'Mouse settings of this desktop': '本机的鼠标设置',
    'Pointer speed': '指针速度',
    'Acceleration': '加速',
    'Off': '关',
    'Low': '低',
    'Medium': '中',
    'High': '高',
    'Wheel lines': '滚轮行数',
    'Wheel characters': '滚轮字符数',
    'Double-click speed': '双击速度',
    'Input': '输入',
    'input channel': '输入通道',
    'settings': '设置',
    'Settings': '设置',
    // Device settings page
    'Device settings': '设备设置',
    'Buttons & keys': '按键',
    'Device': '设备',
    'Remove': '删除',
    'Effect': '效果',
    'Colour': '颜色',
    'Brightness': '亮度',
    'Speed': '速度',
    'Steady': '常亮',
    'Breathing': '呼吸',
    'Colour cycle': '颜色循环',
    'Wave': '波浪',
    'Apply effect': '应用效果',
    'Key colours': '按键颜色',
    'Choose all keys': '选择全部按键',
    'Colour the chosen keys': '为所选按键着色',
    'Turn the chosen keys off': '关闭所选按键',
    // Settings view
    'Tray icon': '托盘图标',
    'Open the window from the tray icon': '通过托盘图标打开窗口',
    "When this is off, the tray icon's menu can still end the program.": '关闭此项后，仍可通过托盘图标的菜单退出程序。',
    'Opened outside the program: settings have no effect here.': '在程序之外打开：设置在这里不起作用。',
    'The tray setting could not be changed.': '无法更改托盘设置。',
    'The tray icon opens the window.': '托盘图标会打开窗口。',
    'The tray icon no longer opens the window.': '托盘图标不再打开窗口。',
    'Language': '语言',
    'As the system': '跟随系统',
    // Music lighting
    'Music': '音乐',
    'Lighting to music': '音乐灯效',
    'Play the music and the lights follow it: low notes on the left, high notes on the right.':
      '播放音乐，灯光随之律动：左边是低音，右边是高音。',
    'Play music': '播放音乐',
    'Playing: the spectrum follows the music.': '正在播放：频谱随音乐变化。',
    'Playing: the spectrum shows in the music window.': '正在播放：频谱显示在音乐窗口中。',
    'The music has ended.': '音乐已结束。',
    'The music file could not be played.': '无法播放音乐文件。',
    'The program did not answer.': '程序没有响应。',
    'Opened outside the program: there is no music here.': '在程序之外打开：这里没有音乐。',
    'Spectrum of the music': '音乐频谱',
    // Start page cards
    'Every connected keyboard and mouse: DPI, reset and the way to their settings.': '每个已连接的键盘和鼠标：DPI、重置以及它们的设置。',
    "Record key presses and clicks for a button: open a device's settings.": '为按键录制按键和点击：打开设备的设置。',
    "Colours and effects per key: open a device's settings.": '为每个按键设置颜色和效果：打开设备的设置。',
    'Not available yet': '暂不可用',
    "New versions of this program and of your devices' firmware are not offered yet.": '暂不提供本程序和设备固件的新版本。',
    // Devices page: list, DPI, reset, this computer's mouse settings, details, input
    'Keyboard': '键盘',
    'Mouse': '鼠标',
    'Look for devices again': '重新查找设备',
    'No keyboard or mouse of ours is connected. Plug one in; it shows here by itself.': '没有连接我们的键盘或鼠标。插入设备后会自动显示在这里。',
    'How far the pointer moves for an inch of mouse movement. The mouse keeps five slots; the one marked is in use.':
      '鼠标移动一英寸时指针移动的距离。鼠标有五个档位，标记的档位正在使用。',
    'Slot': '档位',
    'not set': '未设置',
    'in use': '使用中',
    'The mouse reported no DPI values.': '鼠标没有报告 DPI 值。',
    'The mouse did not answer. Check that it is connected, then choose it again.': '鼠标没有响应。请检查连接后重新选择。',
    "This computer's mouse settings could not be read.": '无法读取本机的鼠标设置。',
    'Reset': '重置',
    'Cancel': '取消',
    'Its keys, buttons, DPI and lighting go back to how they left the factory.': '它的按键、DPI 和灯效将恢复出厂设置。',
    'Resetting…': '正在重置…',
    'Done: the device is back to its factory settings.': '完成：设备已恢复出厂设置。',
    'The device could not be reset. Check that it is still connected.': '无法重置设备。请检查设备是否仍已连接。',
    'Pointer and wheel of this computer': '本机的指针和滚轮',
    'These settings belong to this computer, not to the mouse: they apply to every mouse you use here.':
      '这些设置属于本机而不是鼠标：它们适用于在本机使用的每个鼠标。',
    'Slow': '慢',
    'Fast': '快',
    'Set elsewhere': '已在别处设置',
    'Lines per wheel notch': '滚轮每格行数',
    'A whole screen per notch': '每格滚动一整屏',
    'Characters per sideways notch': '横向滚动每格字符数',
    'Sideways wheel characters': '横向滚轮字符数',
    'Saving…': '正在保存…',
    '{what} saved.': '{what}已保存。',
    '{what} could not be changed.': '无法更改{what}。',
    '{what}: the program did not answer.': '{what}：程序没有响应。',
    '{what}: enter a whole number.': '{what}：请输入整数。',
    'Details': '详细信息',
    'Serial number': '序列号',
    'Reports input': '报告输入',
    'Yes': '是',
    'No': '否',
    'not reported': '未报告',
    'Device input': '设备输入',
    'Clear': '清除',
    'Press a key or button on a device: each report it sends shows here, newest first (bytes in hexadecimal).':
      '在设备上按下按键或按钮：它发送的每个报告都会显示在这里，最新的在前（十六进制字节）。'
  };

  var STORE_KEY = 'qs.language';
  var handlers = [];
  var code = 'en';
  var programCode = 'en';

  function stored() {
    try { return window.localStorage.getItem(STORE_KEY) || ''; } catch (e) { return ''; }
  }

  function t(text) {
    if (code !== 'zh') return text;
    return Object.prototype.hasOwnProperty.call(ZH, text) ? ZH[text] : text;
  }

  // English texts already replaced, so English comes back when the user switches back.
  var originals = new WeakMap();
  var attributes = ['title', 'aria-label', 'placeholder'];

  function translateText(node) {
    var text = node.nodeValue;
    var trimmed = text.trim();
    if (!trimmed) return;
    var english = originals.has(node) && ZH[originals.get(node)] === trimmed ? originals.get(node) : trimmed;
    var wanted = t(english);
    if (wanted === trimmed) return;
    originals.set(node, english);
    node.nodeValue = text.replace(trimmed, wanted);
  }

  function translateElement(el) {
    attributes.forEach(function (name) {
      var value = el.getAttribute(name);
      if (!value) return;
      var key = 'data-en-' + name;
      var english = el.getAttribute(key) || value;
      if (ZH[english] === undefined) return;
      if (!el.hasAttribute(key)) el.setAttribute(key, english);
      var wanted = t(english);
      if (value !== wanted) el.setAttribute(name, wanted);
    });
  }

  function translate(root) {
    if (!root) return;
    if (root.nodeType === Node.TEXT_NODE) { translateText(root); return; }
    if (root.nodeType !== Node.ELEMENT_NODE && root.nodeType !== Node.DOCUMENT_NODE) return;
    if (root.nodeType === Node.ELEMENT_NODE) {
      if (root.tagName === 'SCRIPT' || root.tagName === 'STYLE') return;
      translateElement(root);
    }
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) {
        var parent = node.parentNode;
        if (parent && (parent.tagName === 'SCRIPT' || parent.tagName === 'STYLE')) continue;
        translateText(node);
      } else {
        translateElement(node);
      }
    }
  }

  var titleEnglish = document.title;
  function applyAll() {
    document.documentElement.lang = code === 'zh' ? 'zh-CN' : 'en';
    // The window title: "Brand - Page", the page part translated.
    var dash = titleEnglish.indexOf(' - ');
    document.title = dash < 0 ? t(titleEnglish)
      : titleEnglish.substring(0, dash + 3) + t(titleEnglish.substring(dash + 3));
    translate(document.body);
    handlers.forEach(function (h) { try { h(code); } catch (e) { /* a handler's fault stays its own */ } });
  }

  function setCode(next) {
    next = next === 'zh' ? 'zh' : 'en';
    if (next === code && document.documentElement.lang) return;
    code = next;
    applyAll();
  }

  new MutationObserver(function (records) {
    if (code !== 'zh') return;
    records.forEach(function (r) {
      if (r.type === 'characterData') translateText(r.target);
      else if (r.type === 'attributes') translateElement(r.target);
      else Array.prototype.forEach.call(r.addedNodes, translate);
    });
  }).observe(document.documentElement, { childList: true, subtree: true, characterData: true,
    attributes: true, attributeFilter: attributes });

  // The program installs the bridge when the page loads; it may come after this script has run.
  function askProgram(triesLeft) {
    if (typeof window.cefQuery !== 'function') {
      if (triesLeft > 0) setTimeout(function () { askProgram(triesLeft - 1); }, 100);
      return;
    }
    window.cefQuery({
      request: JSON.stringify({ FuncName: 'GetDefaultLanguage' }),
      onSuccess: function (answer) {
        programCode = answer === 'zh' ? 'zh' : 'en';
        if (!stored()) setCode(programCode);
      },
      onFailure: function () {}
    });
  }

  window.PageLanguage = {
    get code() { return code; },
    t: t,
    choose: function (choice) {
      try {
        if (choice === 'zh' || choice === 'en') window.localStorage.setItem(STORE_KEY, choice);
        else window.localStorage.removeItem(STORE_KEY);
      } catch (e) { /* no storage: the choice lasts for this page */ }
      setCode(choice === 'zh' || choice === 'en' ? choice : programCode);
    },
    onChange: function (handler) { handlers.push(handler); }
  };

  // The settings view offers the choice: the system's language, English or Chinese (each named in
  // its own language).
  function offerChoice() {
    var view = window.settingsView;
    if (!view || !view.languageSection || !view.languageChoice) return;
    var select = view.languageChoice;
    [['', 'As the system'], ['en', 'English'], ['zh', '中文']].forEach(function (option) {
      var el = document.createElement('option');
      el.value = option[0];
      el.textContent = option[1];
      select.appendChild(el);
    });
    select.value = stored();
    select.addEventListener('change', function () { window.PageLanguage.choose(select.value); });
    view.languageSection.hidden = false;
  }

  // A choice made on another page (the settings view) applies here at once.
  window.addEventListener('storage', function (e) {
    if (e.key === STORE_KEY) setCode(e.newValue || programCode);
  });

  var choice = stored();
  setCode(choice || 'en');
  offerChoice();
  askProgram(30);
})();
