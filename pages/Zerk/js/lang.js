// The pages' language: Chinese when the program says the user's language is Chinese (or the user chose
// it), English otherwise. The pages are written in English; this script puts the Chinese text in place
// of every English text it knows, in the page and in whatever the page's scripts add later. A page takes
// it with one line: <script src=".../Zerk/js/lang.js"></script>.
//
// Texts with parts that change are in the table with "{name}" for each part ("{what} saved."), so a
// message a script builds in English is found too; what is marked translate="no" (names the user
// gave, device data) is left as it is.
//
// window.PageLanguage: code ('en' or 'zh'), t(english, values) -> the text in the page's language
// with its "{name}" parts filled from values, choose(code) keeps the user's choice ('zh', 'en', or ''
// to follow the program) and applies it, onChange(handler) is called with the code whenever it changes.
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
    'The choice applies now but could not be kept for the next start.': '此选择现在生效，但无法保存到下次启动。',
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
    'Playing: the lights of the device follow the music.': '正在播放：设备的灯光随音乐律动。',
    'Starting the music…': '正在启动音乐…',
    'The device did not take the music lighting.': '设备没有接受音乐灯效。',
    'Playing. This device is not connected, so its lights do not follow the music.': '正在播放。此设备未连接，所以它的灯光不会随音乐律动。',
    // Start page cards
    'Every connected keyboard and mouse: DPI, reset and the way to their settings.': '每个已连接的键盘和鼠标：DPI、重置以及它们的设置。',
    "Record key presses and clicks for a button: open a device's settings.": '为按键录制按键和点击：打开设备的设置。',
    "Colours and effects per key: open a device's settings.": '为每个按键设置颜色和效果：打开设备的设置。',
    "Update a device's firmware from its view on the devices page. A new version of this program is offered when it starts.":
      '在设备页面中设备的视图里更新其固件。本程序有新版本时会在启动时提示。',
    // Devices page: list, DPI, reset, this computer's mouse settings, details, input
    'Keyboard': '键盘',
    'Mouse': '鼠标',
    'Look for devices again': '重新查找设备',
    'No keyboard or mouse of ours is connected. Plug one in; it shows here by itself.': '没有连接我们的键盘或鼠标。插入设备后会自动显示在这里。',
    'How far the pointer moves for an inch of mouse movement. The mouse keeps eight stages; the one marked is in use.':
      '鼠标移动一英寸时指针移动的距离。鼠标有八个档位，标记的档位正在使用。',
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
    'These settings belong to this computer, not to the mouse. Under each one: where it takes effect.':
      '这些设置属于本机而不是鼠标。每项下方注明它在哪里生效。',
    'Every mouse, on X11 desktops and on GNOME.': '在 X11 桌面和 GNOME 上对每个鼠标生效。',
    'The whole desktop on GNOME; elsewhere this program only.': '在 GNOME 上对整个桌面生效；在其他桌面上仅对本程序生效。',
    'Applies to this program only. A whole screen per notch is not available on Linux.':
      '仅对本程序生效。Linux 上不支持每格滚动一整屏。',
    'Not available on Linux.': 'Linux 上不支持此设置。',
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
      '在设备上按下按键或按钮：它发送的每个报告都会显示在这里，最新的在前（十六进制字节）。',
    '?': '？',
    'Keys, buttons, DPI and lighting of {name}': '{name} 的按键、DPI 和灯效',
    // Device settings page: the page, its status line and what every panel shares
    'No device was chosen. Go back to the devices and open the settings of one of them.':
      '没有选择设备。请返回设备列表，打开其中一个设备的设置。',
    'This device is not connected. Changes are kept in its profile; connect it to send them.':
      '此设备未连接。更改会保存在它的配置文件中，连接后即可发送到设备。',
    'Reading the device profile…': '正在读取设备配置文件…',
    'This device has no saved settings yet; the defaults are shown.': '此设备还没有保存的设置，显示的是默认值。',
    'The profile could not be saved, so nothing was sent to the device.': '无法保存配置文件，因此没有发送任何内容到设备。',
    'The profile could not be saved, so nothing was sent to the keyboard.': '无法保存配置文件，因此没有发送任何内容到键盘。',
    'The change could not be saved.': '无法保存更改。',
    'Setting': '设置',
    '{what}: saved to the device.': '{what}：已保存到设备。',
    '{what}: the device did not accept the change.': '{what}：设备没有接受此更改。',
    '{what}: the program did not answer. The change is kept in the profile; apply it again to send it.':
      '{what}：程序没有响应。更改已保存在配置文件中，请再次应用以发送到设备。',
    'Apply': '应用',
    // Kinds of device
    'Keyboard (first generation)': '键盘（第一代）',
    'Mouse (first generation)': '鼠标（第一代）',
    'Mouse with lighting keys': '带灯光按键的鼠标',
    'Wireless mouse': '无线鼠标',
    // Device panel
    'Kind of device': '设备类型',
    'Kind of device changed from “{before}” to “{after}”: its settings now go to it the way this kind of device takes them.':
      '设备类型已从“{before}”改为“{after}”：设置现在按这种设备的方式发送给它。',
    'Known devices are recognised by themselves. Change this only when settings do not reach the device.':
      '已知设备会被自动识别。只有在设置无法到达设备时才需要更改此项。',
    // Buttons & keys
    'Left button': '左键',
    'Right button': '右键',
    'Middle button': '中键',
    'Back button': '后退键',
    'Forward button': '前进键',
    'Button {n}': '按键 {n}',
    'Left click': '左键单击',
    'Right click': '右键单击',
    'Middle click': '中键单击',
    'Forward': '前进',
    'Double click': '双击',
    'Scroll up': '向上滚动',
    'Scroll down': '向下滚动',
    'Scroll left': '向左滚动',
    'Scroll right': '向右滚动',
    'Next DPI stage': '下一个 DPI 档位',
    'DPI up': '提高 DPI',
    'DPI down': '降低 DPI',
    'Next lighting effect': '下一个灯效',
    'Next profile': '下一个配置',
    'Play / pause': '播放/暂停',
    'Stop': '停止',
    'Previous track': '上一曲',
    'Next track': '下一曲',
    'Volume up': '音量加',
    'Volume down': '音量减',
    'Mute': '静音',
    'Open media player': '打开媒体播放器',
    'Buttons': '按键列表',
    'Keys': '按键',
    'Now:': '当前：',
    'What it does': '功能',
    'Mouse function': '鼠标功能',
    'Key or hot key': '按键或快捷键',
    'Media': '媒体',
    'Macro': '宏',
    'Nothing': '无',
    'Click here, then press the keys': '点击这里，然后按下按键',
    'Hot key': '快捷键',
    'Up to three keys with Ctrl, Shift, Alt or Win.': '最多三个按键，可搭配 Ctrl、Shift、Alt 或 Win。',
    'Media function': '媒体功能',
    'How the macro plays': '宏的播放方式',
    'Play a number of times': '播放指定次数',
    'Repeat while held': '按住时重复',
    'Start and stop with a press': '按一下开始，再按一下停止',
    'Times': '次数',
    'Record a macro in the Macros tab first.': '请先在“宏”标签页中录制一个宏。',
    'The button or key does nothing.': '此按键不执行任何操作。',
    'Restore the default': '恢复默认',
    'Default': '默认',
    'Default ({what})': '默认（{what}）',
    'Keys {keys}': '组合键 {keys}',
    'Macro “{user}”': '宏“{user}”',
    'Key {name}': '按键 {name}',
    'Press the keys for {name} first.': '请先为{name}按下按键。',
    // What a hot key holds on each kind of device
    'Up to three keys; Ctrl, Shift, Alt and Win count as keys.': '最多三个按键；Ctrl、Shift、Alt 和 Win 也算作按键。',
    'Up to three keys, or Ctrl, Shift, Alt and Win with one or two other keys.':
      '最多三个按键，或 Ctrl、Shift、Alt、Win 加一到两个其他按键。',
    'Up to three keys; Ctrl, Shift, Alt or Win only on its own.': '最多三个按键；Ctrl、Shift、Alt 或 Win 只能单独使用。',
    'Left out, as this device holds no more keys: {keys}.': '已略去，因为该设备无法保存更多按键：{keys}。',
    'Add a key to {keys}: this device holds Ctrl, Shift, Alt and Win together only with another key.':
      '请为 {keys} 加一个按键：该设备只有搭配其他按键时才能同时保存 Ctrl、Shift、Alt 和 Win。',
    'Choose a macro first.': '请先选择一个宏。',
    'The {name} key cannot be changed.': '{name} 键不能更改。',
    'Choose a button, then what it does.': '选择一个按键，然后选择它的功能。',
    'Click a key, then choose what it does.': '点击一个按键，然后选择它的功能。',
    // Key names: what is printed on the keys stays, the words around it are translated
    'Left {key}': '左{key}',
    'Right {key}': '右{key}',
    'Keypad {key}': '小键盘 {key}',
    'Up': '上',
    'Down': '下',
    'Left': '左',
    'Right': '右',
    'Application': '菜单键',
    'Menu': '菜单',
    'Escape': 'Esc',
    'Arrow up': '上箭头',
    'Arrow down': '下箭头',
    'Arrow left': '左箭头',
    'Arrow right': '右箭头',
    // Macros
    'No macros yet.': '还没有宏。',
    'New macro': '新建宏',
    'Name': '名称',
    'Start recording': '开始录制',
    'Stop recording': '停止录制',
    'Record the pauses': '录制停顿',
    'Record mouse movement': '录制鼠标移动',
    'While recording, press keys anywhere, and click, scroll or move the mouse in this box.':
      '录制时，可在任意位置按键，并在此框内点击、滚动或移动鼠标。',
    'Steps': '步骤',
    'Step': '步骤',
    'Value': '值',
    'Press key': '按下按键',
    'Release key': '松开按键',
    'Wait (ms)': '等待（毫秒）',
    'Press mouse button': '按下鼠标按键',
    'Release mouse button': '松开鼠标按键',
    'Scroll': '滚动',
    'Move mouse (x, y)': '移动鼠标（x, y）',
    'Add step': '添加步骤',
    'Save macro': '保存宏',
    'Delete macro': '删除宏',
    'left or right': '左或右',
    'up or down': '上或下',
    'Press the left mouse button': '按下鼠标左键',
    'Press the right mouse button': '按下鼠标右键',
    'Release the left mouse button': '松开鼠标左键',
    'Release the right mouse button': '松开鼠标右键',
    'Move the mouse by {xy}': '鼠标移动 {xy}',
    'Wait {ms} ms': '等待 {ms} ms',
    'Wait': '等待',
    'Press {key}': '按下 {key}',
    'Release {key}': '松开 {key}',
    'Pause in milliseconds': '停顿（毫秒）',
    'Move up': '上移',
    'Move down': '下移',
    '{n} of at most {max} steps': '{n} 步，最多 {max} 步',
    '{n} step': '{n} 步',
    '{n} steps': '{n} 步',
    '“{user}” is not a key name, for example A, F5, Left Ctrl or Space.':
      '“{user}”不是按键名称，例如 A、F5、左Ctrl 或 Space。',
    'Give the pause in milliseconds, for example 50.': '请以毫秒为单位输入停顿时间，例如 50。',
    'Give the movement as x, y, for example 10, -5.': '请以 x, y 的形式输入移动距离，例如 10, -5。',
    'A macro holds at most {n} steps.': '一个宏最多 {n} 步。',
    'Recording: press keys, or click and scroll in the box.': '正在录制：按下按键，或在框内点击和滚动。',
    'Give the macro a name.': '请为宏命名。',
    'The macro has no steps yet.': '这个宏还没有步骤。',
    'Another macro is called “{user}”.': '已有另一个宏名为“{user}”。',
    'Macro “{user}” saved. Put it on a button in Buttons & keys.': '宏“{user}”已保存。可在“按键”中把它设置到按键上。',
    'The macro could not be saved.': '无法保存宏。',
    'Macro deleted.': '宏已删除。',
    'Macro “{user}” saved; {keys} play it now.': '宏“{user}”已保存；{keys} 现在播放新的宏。',
    '“{user}” is played by {keys}. Deleting it sets them back to their defaults.':
      '{keys} 正在播放“{user}”。删除它会把这些按键恢复为默认设置。',
    'Delete and reset them': '删除并恢复它们',
    'Keep the macro': '保留这个宏',
    '{button} in "Mouse buttons"': '“鼠标按键”中的{button}',
    'Macro deleted; {keys} are back to their defaults.': '宏已删除；{keys} 已恢复为默认设置。',
    // Macro steps a device cannot play; what a reset keeps
    'This device cannot play mouse buttons in a macro, so clicks are not recorded.':
      '该设备无法在宏中播放鼠标按键，因此不录制点击。',
    'this device cannot play it': '该设备无法播放此步骤',
    'mouse buttons': '鼠标按键',
    'mouse movement': '鼠标移动',
    'This device cannot play {n} of these steps ({kinds}); they are left out on it.':
      '该设备无法播放其中 {n} 个步骤（{kinds}），写入设备时会略去它们。',
    'This device cannot play {n} of the {total} steps of “{user}” ({kinds}); they are left out on it.':
      '该设备无法播放宏“{user}”{total} 个步骤中的 {n} 个（{kinds}），写入设备时会略去它们。',
    '{what}: saved to the device without {n} of the {total} steps of “{user}” ({kinds}), which it cannot play.':
      '{what}：已保存到设备，但略去了宏“{user}”{total} 个步骤中设备无法播放的 {n} 个（{kinds}）。',
    'Macro “{user}” saved; {keys} play it now, without the {n} steps this device cannot play ({kinds}).':
      '宏“{user}”已保存；{keys} 现在播放新的宏，但略去了设备无法播放的 {n} 个步骤（{kinds}）。',
    'This device cannot play one of these steps ({kinds}); that step is left out on it.':
      '该设备无法播放其中 1 个步骤（{kinds}），写入设备时会略去它。',
    'This device cannot play one of the {total} steps of “{user}” ({kinds}); that step is left out on it.':
      '该设备无法播放宏“{user}”{total} 个步骤中的 1 个（{kinds}），写入设备时会略去它。',
    '{what}: saved to the device without one of the {total} steps of “{user}” ({kinds}), which it cannot play.':
      '{what}：已保存到设备，但略去了宏“{user}”{total} 个步骤中设备无法播放的 1 个（{kinds}）。',
    'Macro “{user}” saved; {keys} plays it now, without the {n} steps this device cannot play ({kinds}).':
      '宏“{user}”已保存；{keys} 现在播放新的宏，但略去了设备无法播放的 {n} 个步骤（{kinds}）。',
    'Macro “{user}” saved; {keys} play it now, without the step this device cannot play ({kinds}).':
      '宏“{user}”已保存；{keys} 现在播放新的宏，但略去了设备无法播放的 1 个步骤（{kinds}）。',
    'Macro “{user}” saved; {keys} plays it now, without the step this device cannot play ({kinds}).':
      '宏“{user}”已保存；{keys} 现在播放新的宏，但略去了设备无法播放的 1 个步骤（{kinds}）。',
    'Macro “{user}” saved; {keys} plays it now.': '宏“{user}”已保存；{keys} 现在播放新的宏。',
    '“{user}” is played by {keys}. Deleting it sets {keys} back to its default.':
      '{keys} 正在播放“{user}”。删除它会把{keys}恢复为默认设置。',
    'Delete and reset it': '删除并恢复它',
    'Macro deleted; {keys} is back to its default.': '宏已删除；{keys} 已恢复为默认设置。',
    'Macro “{user}” saved. Put it on a key in Buttons & keys.': '宏“{user}”已保存。可在“按键”中把它设置到按键上。',
    // A mouse that keeps its macros in memory waits only after an action
    'waits before the first key, click or scroll': '第一个按键、点击或滚动之前的等待',
    'this device waits only after a key, click or scroll': '该设备只在按键、点击或滚动之后等待',
    'The macros you made stay in its settings; no key or button plays them any more.':
      '您创建的宏仍保留在它的设置中，但不再分配给任何按键。',
    'The device is back to its factory settings, but its saved settings could not be cleared: its settings page still shows the old ones.':
      '设备已恢复出厂设置，但无法清除已保存的设置：它的设置页仍显示旧的设置。',
    // Mouse buttons
    'Mouse buttons': '鼠标按键',
    'Right button (wheel click)': '右键（滚轮单击）',
    'Middle button (wheel click)': '中键（滚轮单击）',
    'Back (side button)': '后退（侧键）',
    'Forward (side button)': '前进（侧键）',
    'Calculator': '计算器',
    'Text editor': '文本编辑器',
    'Web browser': '网页浏览器',
    'Mail': '邮件',
    'File manager': '文件管理器',
    'Media player': '媒体播放器',
    'Notes': '便笺',
    'Give the mouse buttons a task of their own. It works in every program, as long as this one runs.':
      '为鼠标按键设置专属功能。只要本程序在运行，它在所有程序中都有效。',
    'Task': '功能',
    'Normal click': '普通点击',
    'Key': '按键',
    'Key combination': '组合键',
    'Text': '文字',
    'Start a program': '启动程序',
    'Program': '程序',
    'Letters, digits and punctuation': '字母、数字和标点',
    'Play': '播放',
    'once per click': '每次点击一次',
    'again and again while held': '按住时反复播放',
    'This button was set to start with one click and stop with the next, which the program does not play: it does nothing until you choose how it plays and save.':
      '这个按键原先设置为点击一次开始、再点击一次停止，本程序不播放这种方式：在你选择播放方式并保存之前，它不会做任何事。',
    'Pause after each (ms)': '每次之后停顿（毫秒）',
    'Save mouse buttons': '保存鼠标按键',
    'Key {key}': '按键 {key}',
    'Types “{user}”': '输入“{user}”',
    'Program: {program}': '程序：{program}',
    '{user} (no longer in the Macros tab)': '{user}（已不在“宏”标签页中）',
    'Type the text the button should type.': '请输入按键要输入的文字。',
    'Choose a macro with at least one step.': '请选择至少有一个步骤的宏。',
    'Saving the mouse buttons…': '正在保存鼠标按键…',
    'Mouse buttons saved. They work everywhere now.': '鼠标按键已保存，现在在所有地方都有效。',
    'Mouse buttons saved, but they cannot take effect: this computer does not let the program take over the mouse buttons (see the read-me on permissions).':
      '鼠标按键已保存，但无法生效：本机不允许程序接管鼠标按键（请参阅说明文件中关于权限的部分）。',
    'The mouse buttons could not be saved.': '无法保存鼠标按键。',
    'Played by this program while it runs, on this computer only. What the mouse keeps itself is in "Buttons & keys" and works on any computer. When both are set, the mouse wins: a button it gives another task no longer clicks, so nothing here plays for it.':
      '由本程序在运行时播放，只在本机有效。鼠标自身保存的设置在“按键”中，在任何电脑上都有效。两者都设置时以鼠标为准：鼠标赋予其他功能的按键不再发出点击，这里的功能不会为它播放。',
    'In the mouse:': '鼠标中：',
    'The mouse gives this button another task, so what you choose here does not play until the button is back to its default in "Buttons & keys".':
      '鼠标给这个按键设置了其他功能，所以在“按键”中把它恢复为默认之前，这里选择的功能不会播放。',
    'Key or hot key': '按键或组合键',
    'Click here, then press the keys': '点击这里，然后按下按键',
    'Up to three keys with Ctrl, Shift, Alt or Win.': '最多三个按键，可加 Ctrl、Shift、Alt 或 Win。',
    'Press the keys the button should type.': '请按下这个按键要输入的按键。',
    'Mouse buttons saved, but they cannot take effect yet: see what is missing above.': '鼠标按键已保存，但还无法生效：请看上方缺少的内容。',
    'Mouse buttons saved, but they cannot take effect yet: the program cannot take over the mouse buttons.':
      '鼠标按键已保存，但还无法生效：程序无法接管鼠标按键。',
    'The buttons below cannot play their tasks on this computer yet.': '下面的按键在本机上还无法播放它们的功能。',
    'The virtual keyboard and mouse are not running: start qvtouch (see the read-me).': '虚拟键盘和鼠标没有运行：请启动 qvtouch（见说明文件）。',
    '{path} is missing: load the uinput module (sudo modprobe uinput).': '缺少 {path}：请加载它的内核模块（sudo modprobe uinput）。',
    'This program may not write to {path}: add yourself to its group (see the read-me).': '本程序不能写入 {path}：请把自己加入它的用户组（见说明文件）。',
    'This program may not read the mice: add yourself to the input group (see the read-me).': '本程序不能读取鼠标：请把自己加入 input 用户组（见说明文件）。',
    'No mouse was found.': '没有找到鼠标。',
    'Played by this program ("Mouse buttons"):': '由本程序播放（“鼠标按键”）：',
    '. It plays only while the mouse keeps this button at its default.': '。只有鼠标中这个按键保持默认时才会播放。',
    'Saved in the mouse itself: it works on any computer, with or without this program. Choose a button, then what it does.':
      '保存在鼠标自身中：在任何电脑上都有效，无论是否运行本程序。选择一个按键，然后选择它的功能。',
    'Saved in the keyboard itself. Click a key, then choose what it does.': '保存在键盘自身中。点击一个按键，然后选择它的功能。',
    // DPI stages
    'Each stage is one sensitivity, from {min} to {max} DPI in steps of {step}.': '每个档位是一种灵敏度，范围 {min} 到 {max} DPI，步长 {step}。',
    'Each stage is one sensitivity, from {min} to {max} DPI: in steps of {step} up to {upto}, then of {then}.':
      '每个档位是一种灵敏度，范围 {min} 到 {max} DPI：{upto} 以下步长 {step}，以上步长 {then}。',
    'Stage {n}: this mouse holds {min} to {max} DPI, not {dpi}. Nothing was saved or sent.':
      '档位 {n}：这个鼠标能保存 {min} 到 {max} DPI，不能保存 {dpi}。没有保存或发送任何内容。',
    'Stages {stages}: this mouse holds {min} to {max} DPI, not {dpis}. Nothing was saved or sent.':
      '档位 {stages}：这个鼠标能保存 {min} 到 {max} DPI，不能保存 {dpis}。没有保存或发送任何内容。',
    'DPI stages saved to the device, rounded to the steps this mouse holds (stage: typed \u2192 saved): {changes}.':
      'DPI 档位已保存到设备，并已按这个鼠标的步长取整（档位：输入 \u2192 保存）：{changes}。',
    'Separate values across and up-down': '横向和纵向分别设置',
    'Stage': '档位',
    'Up-down': '纵向',
    'Stage in use': '使用中的档位',
    'Stage {n}': '档位 {n}',
    'Stage {n} DPI': '档位 {n} DPI',
    'Stage {n} up-down DPI': '档位 {n} 纵向 DPI',
    'Stage {n} colour': '档位 {n} 颜色',
    'DPI stages': 'DPI 档位',
    'DPI stages saved to the device.': 'DPI 档位已保存到设备。',
    // Lighting
    'Click keys to choose them (Ctrl-click to add more), pick a colour, then colour them.':
      '点击按键来选择（按住 Ctrl 点击可多选），选一种颜色，然后为它们着色。',
    'Key colour': '按键颜色',
    'Key colours: saved to the keyboard.': '按键颜色：已保存到键盘。',
    'Key colours: the keyboard did not accept them.': '按键颜色：键盘没有接受。',
    'Key colours: the program did not answer. They are kept in the profile; colour the keys again to send them.':
      '按键颜色：程序没有响应。颜色已保存在配置文件中，请再次着色以发送到键盘。',
    'Click the keys to colour first.': '请先点击要着色的按键。',
    // Firmware view of the devices page
    'Installed version:': '已安装版本：',
    'Package address (https://...)': '固件包地址（https://...）',
    'Package address': '固件包地址',
    'Download and update': '下载并更新',
    'Image file': '镜像文件',
    'Update from file': '从文件更新',
    'Downloading the firmware package...': '正在下载固件包…',
    'Package ready. Updating the device - keep it connected.': '固件包已就绪。正在更新设备，请保持连接。',
    'Updating the device - keep it connected.': '正在更新设备，请保持连接。',
    'The firmware update failed. The device was not changed, or it is waiting in its update mode: try again.':
      '固件更新失败。设备没有改变，或正在更新模式中等待：请重试。',
    'That address does not name a file.': '该地址没有指向文件。',
    'The package was downloaded before; updating from it.': '固件包之前已下载，正在用它更新。',
    'Enter the package address, starting with https://': '请输入以 https:// 开头的固件包地址。',
    'Choose...': '选择…',
    'Simulated': '模拟',
    'Made up by the device simulator, not hardware': '由设备模拟器模拟，不是真实硬件',
    'Choose an image file first.': '请先选择一个镜像文件。',
    'Update': '更新',
    'Update the firmware of {device}?': '更新{device}的固件？',
    'Keep it connected until the update has ended. An image made for another model is refused.':
      '请保持设备连接，直到更新结束。为其他型号制作的镜像会被拒绝。',
    'The firmware package could not be downloaded, so nothing was written. Check the address and the connection, then try again.':
      '无法下载固件包，因此没有写入任何内容。请检查地址和网络连接，然后重试。',
    'The firmware package was not downloaded, so nothing was written: packages come only from the update servers of this program, over a secure connection, and this address is not one of them.':
      '没有下载固件包，因此没有写入任何内容：固件包只能通过安全连接从本程序的更新服务器获取，而此地址不是其中之一。',
    'The server did not send the firmware package, so nothing was written. Check the address, then try again.':
      '服务器没有发送固件包，因此没有写入任何内容。请检查地址，然后重试。',
    'The connection failed while downloading the firmware package, so nothing was written. Check the connection, then try again.':
      '下载固件包时连接失败，因此没有写入任何内容。请检查网络连接，然后重试。',
    'The downloaded firmware package is damaged or is not a firmware package, so nothing was written.':
      '下载的固件包已损坏或不是固件包，因此没有写入任何内容。',
    'The firmware package could not be saved in the program folder, so nothing was written. Check that the folder can be written and has room, then try again.':
      '无法将固件包保存到程序文件夹，因此没有写入任何内容。请确认该文件夹可以写入且有足够空间，然后重试。',
    'Another firmware update is running. Wait until it has ended, then try again.': '另一个固件更新正在进行。请等它结束后再试。',
    'This image is for {image}, not for {device}. Nothing was written.': '此镜像适用于{image}，而不是{device}。没有写入任何内容。',
    '{device} now runs firmware version {version}.': '{device}现在的固件版本为 {version}。',
    'Done: {device} runs firmware version {version}, the same version as before the update.':
      '完成：{device}的固件版本为 {version}，与更新前相同。',
    '{device} was updated. Connect it again to see its new version.': '{device}已更新。请重新连接以查看新版本。',
    'The update ended, but {device} still reports firmware version {version}. With two devices of this model connected, the other one may have been updated: connect one at a time.':
      '更新已结束，但{device}报告的固件版本仍为 {version}。如果连接了两台同型号的设备，可能更新的是另一台：请一次只连接一台。',
    'a device of another model ({model})': '另一型号的设备（{model}）',
    '{count} devices of this model are connected. Only one of them is updated, and this page cannot choose which: connect only the one to update, then try again.':
      '已连接 {count} 台同型号的设备。只会更新其中一台，且此页面无法选择是哪一台：请只连接要更新的那台，然后重试。'
  };

  var STORE_KEY = 'qs.language';
  // The key of the choice in the program's settings (conf.ini).
  var CONF_KEY = 'Language';
  var select = null;
  // The program's last answer: the next page starts in it, before the program answers again.
  var PROGRAM_KEY = 'qs.language.program';
  var handlers = [];
  var code = 'en';
  var programCode = 'en';
  try { programCode = window.localStorage.getItem(PROGRAM_KEY) === 'zh' ? 'zh' : 'en'; } catch (e) { /* no storage */ }

  function stored() {
    try { return window.localStorage.getItem(STORE_KEY) || ''; } catch (e) { return ''; }
  }

  function has(text) { return Object.prototype.hasOwnProperty.call(ZH, text); }

  // Texts with parts that change (a name, a number, another text): "{name}" in the English text and
  // in the Chinese one. Joins ("A + B", "A: B") only count when one of their parts is a known text.
  var JOINS = { '{a} + {b}': '{a} + {b}', '{a}: {b}': '{a}：{b}' };
  function compile(table) {
    return Object.keys(table).filter(function (k) { return k.indexOf('{') >= 0; }).map(function (k) {
      var names = [];
      var source = k.split(/(\{\w+\})/).map(function (piece) {
        var m = /^\{(\w+)\}$/.exec(piece);
        if (m) { names.push(m[1]); return '([\\s\\S]*?)'; }
        return piece.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      }).join('');
      return { re: new RegExp('^' + source + '$'), names: names, zh: table[k] };
    });
  }
  var patterns = compile(ZH);
  var joins = compile(JOINS);

  function fill(template, values) {
    return template.replace(/\{(\w+)\}/g, function (whole, name) {
      return values && Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole;
    });
  }

  // The Chinese of an English text, or null when the table does not know it. Runs of white space
  // count as one space (the pages' markup breaks long texts over lines).
  function chinese(english, depth) {
    english = english.replace(/\s+/g, ' ');
    if (has(english)) return ZH[english];
    if ((depth || 0) > 4) return null;
    var found = null;
    [patterns, joins].some(function (list, isJoin) {
      return list.some(function (p) {
        var m = p.re.exec(english);
        if (!m) return false;
        var values = {};
        var known = false;
        p.names.forEach(function (name, i) {
          // "{user}" is what the user typed or named: it stays as it is.
          var part = name === 'user' ? null : chinese(m[i + 1], (depth || 0) + 1);
          known = known || part !== null;
          values[name] = part === null ? m[i + 1] : part;
        });
        if (isJoin && !known) return false;
        found = fill(p.zh, values);
        return true;
      });
    });
    return found;
  }

  // Chinese texts this page made, back to their English, for when the user switches back.
  var englishOf = new Map();

  // The text in the page's language; values fill the "{name}" parts (and are translated when they
  // are texts of the table themselves).
  function t(text, values) {
    var english = values ? fill(text, values) : text;
    if (code !== 'zh') return english;
    var zh = chinese(english);
    if (zh === null) return english;
    englishOf.set(zh, english);
    return zh;
  }

  // What a shown text is in English: the remembered original while it still shows its translation.
  function englishFor(shown, original) {
    if (original !== undefined && (chinese(original) === shown || original === shown)) return original;
    return englishOf.has(shown) ? englishOf.get(shown) : shown;
  }

  // English texts already replaced, so English comes back when the user switches back.
  var originals = new WeakMap();
  var attributes = ['title', 'aria-label', 'placeholder'];

  // What the user named (a macro's name) is marked translate="no" and shows as it was typed.
  function kept(node) {
    var el = node.nodeType === Node.TEXT_NODE ? node.parentElement : node;
    return !!(el && el.closest('[translate="no"]'));
  }

  function translateText(node) {
    if (kept(node)) return;
    var text = node.nodeValue;
    var trimmed = text.trim();
    if (!trimmed) return;
    var english = englishFor(trimmed, originals.get(node));
    var wanted = t(english);
    if (wanted === trimmed) return;
    originals.set(node, english);
    node.nodeValue = text.replace(trimmed, wanted);
  }

  function translateElement(el) {
    if (kept(el)) return;
    attributes.forEach(function (name) {
      var value = el.getAttribute(name);
      if (!value) return;
      var key = 'data-en-' + name;
      var english = englishFor(value, el.hasAttribute(key) ? el.getAttribute(key) : undefined);
      if (chinese(english) === null) return;
      el.setAttribute(key, english);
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
        try { window.localStorage.setItem(PROGRAM_KEY, programCode); } catch (e) { /* no storage */ }
        if (!stored()) setCode(programCode);
      },
      onFailure: function () {}
    });
    // The user's choice is kept in the program's settings: the page's storage lives in the temporary
    // folder and only lets the next page start in the language at once.
    window.cefQuery({
      request: JSON.stringify({ FuncName: 'ReadConf', KeyName: CONF_KEY }),
      onSuccess: function (value) {
        var kept = value === 'zh' || value === 'en' ? value : '';
        if (kept === stored()) return;
        remember(kept);
        setCode(kept || programCode);
        if (select) select.value = kept;
      },
      // Nothing kept yet: a choice made before it was kept there moves over.
      onFailure: function () { if (stored()) keep(stored()); }
    });
  }

  function remember(choice) {
    try {
      if (choice) window.localStorage.setItem(STORE_KEY, choice);
      else window.localStorage.removeItem(STORE_KEY);
    } catch (e) { /* no storage: the choice lasts for this page */ }
  }

  function keep(choice) {
    if (typeof window.cefQuery !== 'function') return;
    window.cefQuery({
      request: JSON.stringify({ FuncName: 'WriteConf', KeyName: CONF_KEY, WriteData: choice || 'system' }),
      onSuccess: function () {},
      onFailure: function () {}
    });
  }

  window.PageLanguage = {
    get code() { return code; },
    t: t,
    choose: function (choice) {
      var chosen = choice === 'zh' || choice === 'en' ? choice : '';
      remember(chosen);
      keep(chosen);
      setCode(chosen || programCode);
    },
    onChange: function (handler) { handlers.push(handler); }
  };

  // The settings view offers the choice: the system's language, English or Chinese (each named in
  // its own language).
  function offerChoice() {
    var view = window.settingsView;
    if (!view || !view.languageSection || !view.languageChoice) return;
    select = view.languageChoice;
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
  setCode(choice || programCode);
  offerChoice();
  askProgram(30);
})();
