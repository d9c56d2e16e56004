// What a mouse holds for its DPI: each stage's values and the stage in use, read from the mouse
// itself. Both the devices page and the mouse's settings page show these, so they always agree.
(function () {
  'use strict';

  // The first five stages have slot numbers; the later ones are asked for by their own setting.
  function slotOf(stage) { return String(stage < 5 ? stage : 50 + stage); }

  // call(request) resolves with {ok, text}. Resolves with null when the mouse did not answer, else
  // with {stages: [{x, y}] (0 for a stage the mouse does not set), inUse: stage number from 0}.
  function read(call, key, count) {
    var config = call({ FuncName: 'GetWindowsMouseConfig', Version: key });
    var reads = [config];
    for (var i = 0; i < count; i++)
      reads.push(call({ FuncName: 'ReadDevicesDpiVal', Version: key, DpiIndex: slotOf(i) }));
    return Promise.all(reads).then(function (answers) {
      if (answers.some(function (r) { return !r || !r.ok; })) return null;
      var inUse = /(?:^|,)curDpi:(\d+)/.exec(answers[0].text || '');
      var stages = answers.slice(1).map(function (r) {
        var v = {};
        try { v = JSON.parse(r.text) || {}; } catch (e) { v = {}; }
        return { x: parseInt(v.DpiXVal, 10) || 0, y: parseInt(v.DpiYVal, 10) || 0 };
      });
      return { stages: stages, inUse: inUse ? parseInt(inUse[1], 10) : -1 };
    });
  }

  window.DpiStages = { read: read, count: 8 };
}());
