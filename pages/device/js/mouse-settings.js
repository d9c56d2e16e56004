// This computer's mouse settings as the page's controls show them. The program sets them by step
// numbers and reads them back in other units: pointer speed in halves, acceleration as a row of its
// own table, the double-click time as a step of another table or in milliseconds, the wheel lines
// with "a whole screen" as the largest number. These functions turn what is read back into the
// control values the user chose.
(function () {
  'use strict';

  // What the program sets for each control value.
  var SPEEDS = [1, 1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20];
  var DOUBLE_CLICK_STEPS = [970, 890, 780, 650, 550, 480, 410, 340, 270, 200];
  var PAGE_SCROLL = 65535;
  // Acceleration rows that the presets read back as: Off -> 0, Low and High -> 1, Medium -> 8.
  var ACCEL_BY_ROW = { 0: '0', 1: '1', 8: '2' };
  var REMEMBERED_ACCEL = 'qs.mouse.acceleration';

  function number(text, fallback) {
    var n = parseInt(text, 10);
    return isNaN(n) ? fallback : n;
  }

  // The speed slot (1-11) whose speed reads back as this half; the nearest when none does.
  function speedControl(half) {
    var best = 1;
    for (var i = 1; i < SPEEDS.length; i++) {
      if (Math.abs(Math.floor(SPEEDS[i] / 2) - half) < Math.abs(Math.floor(SPEEDS[best] / 2) - half)) best = i;
    }
    return best;
  }

  // Low and High set the same acceleration with different thresholds, and read back alike: the
  // page remembers which of the two the user chose.
  function accelControl(row) {
    var value = ACCEL_BY_ROW[row];
    if (value === undefined) return '';
    if (value === '1') {
      var remembered = null;
      try { remembered = window.localStorage.getItem(REMEMBERED_ACCEL); } catch (e) { remembered = null; }
      if (remembered === '3') return '3';
    }
    return value;
  }

  function rememberAccel(value) {
    try { window.localStorage.setItem(REMEMBERED_ACCEL, String(value)); } catch (e) { /* storage off */ }
  }

  // Steps 0-9 of the read-back, or the time itself; the slider sets 970 - 70 x value ms.
  function doubleClickControl(readBack) {
    var ms = readBack >= 0 && readBack < DOUBLE_CLICK_STEPS.length ? DOUBLE_CLICK_STEPS[readBack] : readBack;
    return Math.max(0, Math.min(11, Math.round((970 - ms) / 70)));
  }

  window.MouseSettings = {
    PAGE_SCROLL: PAGE_SCROLL,
    rememberAccel: rememberAccel,
    // The controls' values from the configuration's read-back parts.
    controls: function (config) {
      var lines = number(config.defaultScrollLinesY, 3);
      var page = lines >= PAGE_SCROLL;
      return {
        speed: speedControl(number(config.defaultMouseSpeed, 5)),
        accel: accelControl(number(config.defaultMouseAccel, 0)),
        doubleClick: doubleClickControl(number(config.defaultMouseDoubleClick, 4)),
        lines: page ? 3 : lines,
        page: page,
        chars: number(config.defaultScrollLinesX, 3)
      };
    }
  };
}());
