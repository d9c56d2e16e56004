/*
 * Produces the JavaScript that gives a page its bridge to the program. kScript is a template whose
 * markers bridgeScriptSource fills with the allowed origins, a per-browser base URL and the web
 * channel library. The script runs at document creation in every frame. It keeps the channel
 * transport only in documents of an allowed origin. It says hello with a synchronous POST to learn
 * its context number and globals, then keeps one long poll open for events and sends native calls,
 * queries and cancels as more POSTs. In the main frame it also attaches through the web channel,
 * where queued messages leave in batches and each reply carries events and callbacks for each
 * context.
 */
#include "platform/cef/bridge_script.h"

#include <QFile>

namespace cef_internal {
namespace {

// Installed in every document of a browser at its creation; it installs the page bridge only in
// documents of an allowed origin. Values travel as tagged JSON: {u} undefined, {i} int, {d} double,
// {s} string, {a} array, {o} object, {f} page function, {n} function of the program, bare null/bool.
const char kScript[] = R"JS((function () {
'use strict';
var ALLOWED = %ORIGINS%, BASE = %BASE%;
// The engine gives the web channel's transport to every main-frame document. Only the bridge may
// keep it: a document without the bridge loses it here, before any script of its own runs, and for
// good (the engine would put it back wherever the name is free, when it sets up the channel again).
var transport = null;
try { if (typeof qt === 'object' && qt && qt.webChannelTransport) transport = qt.webChannelTransport; } catch (e) {}
function noBridge() {
  transport = null;
  try {
    delete window.qt;
    Object.defineProperty(window, 'qt', {value: undefined, writable: false, configurable: false, enumerable: false});
  } catch (e) {}
}
// A sub-frame whose document could not be loaded shows the engine's error page, which has no
// bridge: it tells its parent the error's name, and the parent's bridge tells the program.
if (location.protocol === 'chrome-error:') {
  noBridge();
  if (self !== top) document.addEventListener('DOMContentLoaded', function () {
    var code = document.querySelector('.error-code');
    try { parent.postMessage({qsFrameError: code ? String(code.textContent) : ''}, '*'); } catch (e) {}
  });
  return;
}
// Decided by the document's security origin (opaque, "null", for a sandboxed document), never by
// its address.
var origin;
try { origin = self.origin; } catch (e) { noBridge(); return; }
if (ALLOWED.indexOf(origin) < 0) { noBridge(); return; }
// Own references, so page scripts that replace these later cannot see or break the bridge traffic.
var XHR = XMLHttpRequest, xopen = XHR.prototype.open, xsend = XHR.prototype.send,
    apply = Reflect.apply, parse = JSON.parse, stringify = JSON.stringify, isArray = Array.isArray,
    keys = Object.keys, beacon = navigator.sendBeacon ? navigator.sendBeacon.bind(navigator) : null,
    addListener = window.addEventListener.bind(window), U16 = Uint16Array, FnMap = Map, WMap = WeakMap,
    later = typeof queueMicrotask === 'function' ? queueMicrotask.bind(window) : null;
var ctx = 0, seq = 0, nextFn = 1, queryIds = 0, bridge = null, nextK = 1;
var fns = new FnMap(), stubs = new WMap(), held = new FnMap();
// Requests made in one task leave together, in one channel message, when the task's script is done.
var outbox = [], outboxPosted = false, take = null;
%WEBCHANNEL%

function request(op, query, body, sync) {
  var x = new XHR();
  apply(xopen, x, ['POST', BASE + op + (query ? '?' + query : ''), !sync]);
  apply(xsend, x, [body]);
  return x;
}
function post(m) {
  outbox[outbox.length] = m;
  if (outboxPosted) return;
  outboxPosted = true;
  if (later) later(sendOutbox); else sendOutbox();
}
function sendOutbox() {
  outboxPosted = false;
  if (!outbox.length) return;
  var list = '';
  for (var i = 0; i < outbox.length; i++) list += outbox[i].length + ':' + outbox[i];
  outbox = [];
  take(list, replied);
}
function addFn(f) { var id = nextFn++; fns.set(id, f); return id; }
function enc(v, d) {
  switch (typeof v) {
    case 'undefined': return {u: 1};
    case 'boolean': return v;
    case 'number': return (v === (v | 0) && !(v === 0 && 1 / v < 0)) ? {i: v} : {d: v};
    case 'string': return {s: v};
    case 'function': var n = stubs.get(v); return n !== undefined ? {n: n} : {f: addFn(v)};
    case 'object':
      if (v === null || d > 16) return null;
      if (isArray(v)) { var a = []; for (var i = 0; i < v.length; i++) a.push(enc(v[i], d + 1)); return {a: a}; }
      var o = {}, k = keys(v);
      for (var j = 0; j < k.length; j++) o[k[j]] = enc(v[k[j]], d + 1);
      return {o: o};
    default: return null;
  }
}
function dec(v) {
  if (v === null || typeof v !== 'object') return v;
  if ('u' in v) return undefined;
  if ('i' in v) return v.i;
  if ('d' in v) return v.d === null ? NaN : v.d;
  if ('s' in v) return v.s;
  if ('a' in v) { var a = []; for (var i = 0; i < v.a.length; i++) a.push(dec(v.a[i])); return a; }
  if ('o' in v) { var o = {}, k = keys(v.o); for (var j = 0; j < k.length; j++) o[k[j]] = dec(v.o[k[j]]); return o; }
  if ('f' in v) return fns.get(v.f);
  if ('n' in v) return stub(v.n, v.q);
  return null;
}
function next() { return 'c=' + ctx + '&q=' + (++seq); }
function callNative(n, args) {
  var a = [];
  for (var i = 0; i < args.length; i++) a.push(enc(args[i], 0));
  // The program takes requests in the order they were made: the ones still waiting go first.
  if (bridge) sendOutbox();
  var x = request('call', next(), stringify({n: n, a: a}), true);
  if (x.status !== 200) return undefined;
  var r = parse(x.responseText);
  if (typeof r.x === 'string') throw new Error(r.x);
  return dec(r.r);
}
function utf16(s) { var n = s.length, b = new U16(n); for (var i = 0; i < n; i++) b[i] = s.charCodeAt(i); return b.buffer; }
function queryFn(n) {
  return function (req) {
    if (arguments.length !== 1 || typeof req !== 'object' || req === null || isArray(req))
      throw new Error('Invalid arguments; expecting a single object');
    if (typeof req.request !== 'string')
      throw new Error("Invalid arguments; object member 'request' is required and must have type string");
    var ok = req.onSuccess, fail = req.onFailure, p = req.persistent;
    if (ok !== undefined && typeof ok !== 'function')
      throw new Error("Invalid arguments; object member 'onSuccess' must have type function");
    if (fail !== undefined && typeof fail !== 'function')
      throw new Error("Invalid arguments; object member 'onFailure' must have type function");
    if (p !== undefined && typeof p !== 'boolean')
      throw new Error("Invalid arguments; object member 'persistent' must have type boolean");
    var id = ++queryIds, okId = ok ? addFn(ok) : 0, failId = fail ? addFn(fail) : 0;
    if (bridge) post('q,' + ctx + ',' + (++seq) + ',' + n + ',' + id + ',' + (p ? 1 : 0) + ',' + okId + ',' + failId + ',' + req.request);
    else request('query', next() + '&n=' + n + '&r=' + id + '&p=' + (p ? 1 : 0) + '&s=' + okId + '&f=' + failId,
                 utf16(req.request), false);
    return id;
  };
}
function cancelFn(n) {
  return function (id) {
    if (arguments.length !== 1 || typeof id !== 'number' || id !== (id | 0))
      throw new Error('Invalid arguments; expecting a single integer');
    if (bridge) post('c,' + ctx + ',' + (++seq) + ',' + n + ',' + id);
    else request('cancel', next() + '&n=' + n + '&r=' + id, '', false);
  };
}
function stub(n, q) {
  var f = q === 'query' ? queryFn(n) : q === 'cancel' ? cancelFn(n) : function () { return callNative(n, arguments); };
  stubs.set(f, n);
  return f;
}
// Events are numbered; they may come over two paths, so they run in number order.
function accept(events) {
  for (var i = 0; i < events.length; i++) {
    var e = events[i];
    // In order, as nearly always: run at once.
    if (e.k === nextK && !held.size) { nextK++; runOne(e); } else held.set(e.k, e);
  }
  while (held.has(nextK)) { var h = held.get(nextK); held.delete(nextK); nextK++; runOne(h); }
}
function runOne(e) {
  try {
    if (e.t === 's') { var g = fns.get(e.f); if (g) apply(g, undefined, [e.l ? [e.s] : e.s]); }
    else if (e.t === 'c') { var f = fns.get(e.f); if (f) { var a = []; for (var j = 0; j < e.a.length; j++) a.push(dec(e.a[j])); apply(f, undefined, a); } }
    else if (e.t === 'd') { fns.delete(e.f); }
    else if (e.t === 'e') { (0, eval)(e.s); }
  } catch (err) { if (typeof console !== 'undefined') console.error(err); }
}
// What the program sends for this document: other events as JSON text, then rows of one text,
// "<event number>,<function>,<kind>,<length>:<text>" each (kind 0 a call with the text, 1 with the
// text in an array, 2 the function dropped).
function delivered(c, text, rows) {
  if (c !== ctx) return;
  var ev = text ? parse(text) : null;
  if (ev) accept(ev);
  for (var i = 0, n = rows.length; i < n;) {
    var a = rows.indexOf(',', i), b = rows.indexOf(',', a + 1), d = rows.indexOf(':', b + 3);
    if (a < 0 || b < 0 || d < 0) break;
    var k = +rows.substring(i, a), f = +rows.substring(a + 1, b), kind = rows.charCodeAt(b + 1) - 48,
        end = d + 1 + (+rows.substring(b + 3, d));
    // In order, as nearly always: run at once, without an event object.
    if (k === nextK && !held.size) {
      nextK++;
      if (kind === 2) fns.delete(f);
      else runOne({t: 's', f: f, l: kind === 1, s: rows.substring(d + 1, end)});
    } else {
      accept([kind === 2 ? {k: k, t: 'd', f: f} : {k: k, t: 's', f: f, l: kind === 1, s: rows.substring(d + 1, end)}]);
    }
    i = end;
  }
  while (held.has(nextK)) { var h = held.get(nextK); held.delete(nextK); nextK++; runOne(h); }
}
// The reply to the requests handed over: what was ready by then,
// "<context>,<events length>,<calls length>:<events><calls>" for each context.
function replied(r) {
  if (typeof r !== 'string') return;
  for (var i = 0, n = r.length; i < n;) {
    var a = r.indexOf(',', i), b = r.indexOf(',', a + 1), d = r.indexOf(':', b + 1);
    if (a < 0 || b < 0 || d < 0) return;
    var s = d + 1, e = s + (+r.substring(a + 1, b)), end = e + (+r.substring(b + 1, d));
    delivered(+r.substring(i, a), r.substring(s, e), r.substring(e, end));
    i = end;
  }
}
function poll() {
  var x = new XHR();
  apply(xopen, x, ['POST', BASE + 'poll?c=' + ctx, true]);
  x.onload = function () {
    if (x.status !== 200) return;
    var events = parse(x.responseText);
    poll();
    accept(events);
  };
  apply(xsend, x, ['']);
}
function framePath() {
  var parts = [], w = window;
  try {
    while (w !== w.parent) {
      var p = w.parent, idx = -1;
      for (var i = 0; i < p.frames.length; i++) if (p.frames[i] === w) { idx = i; break; }
      parts.unshift(idx);
      w = p;
    }
  } catch (e) { parts.unshift('x'); }
  return parts.join('/');
}
var hello, isMain = window === window.top;
try {
  hello = request('hello', '', stringify({u: String(location.href), p: framePath(), m: isMain}), true);
} catch (e) { noBridge(); return; }
if (hello.status !== 200) { noBridge(); return; }
var info = parse(hello.responseText);
ctx = info.c;
for (var g = 0; g < info.g.length; g++) window[info.g[g].k] = dec(info.g[g].v);
addListener('pagehide', function () { if (beacon) beacon(BASE + 'bye?c=' + ctx, ''); });
// A frame of this document that shows the engine's error page (see above).
addListener('message', function (e) {
  var d = e.data;
  if (e.origin !== 'null' || !d || typeof d !== 'object' || typeof d.qsFrameError !== 'string') return;
  var list = document.querySelectorAll('iframe, frame');
  for (var i = 0; i < list.length; i++) {
    if (list[i].contentWindow !== e.source) continue;
    request('frameerror', 'c=' + ctx, stringify({u: String(list[i].src), e: d.qsFrameError}), false);
    return;
  }
});
poll();
// The main frame's fast path: the page's web channel.
if (isMain && transport && QWebChannel) {
  new QWebChannel(transport, function (channel) {
    var b = channel.objects.qsBridge;
    if (!b) return;
    take = b['take(QString)'] || b.take;
    b.deliver.connect(delivered);
    bridge = b;
    take((String(ctx).length + 2) + ':a,' + ctx, replied);
  });
}
})();
)JS";

// Makes a quoted literal by adding a backslash only before '"' and '\', e.g. the text a"b becomes
// "a\"b". Every other character passes through unchanged.
QString jsonString(const QString& s) {
  QString out = "\"";
  for (QChar c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Values cross the bridge in the tagged form of the script's enc and dec. For example, 3 is {i:3},
// 3.5 and -0 are {d:...}, a page function gets a new number as {f:n}, and objects nested more than
// 16 levels deep become null. Native functions arrive as {n,q} and become stubs: q 'query' or
// 'cancel' gives the argument-checked query or cancel function, and anything else gives a
// synchronous call.
QString bridgeScriptSource(const QStringList& allowedOrigins, const QString& baseUrl) {
  // The web channel's page library, kept inside the bridge's own scope.
  static const QString channelLibrary = [] {
    // The resource is read the first time any browser's script is built, and every later browser
    // shares the result. An unreadable resource leaves the library empty.
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString library = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    // The bridge's channel never reports itself idle: idleness only asks the program for property
    // updates, which the bridge does not use, and an idle client keeps a 50 ms timer running in the
    // program for as long as the page is open.
    library.replace(QStringLiteral("channel.exec({type: QWebChannelMessageTypes.idle});"), QString());
    // The bridge's signals carry plain values only (numbers, texts, lists, plain objects), never
    // object references, so they reach the bridge as the page parsed them: looking for references
    // copies every value of a message, and for a burst of answers that cost more than the rest of the
    // round trip (and it would turn a value with the library's reference key into nothing). The same
    // holds for the replies of the bridge's one method.
    library.replace(QStringLiteral("invokeSignalCallbacks(signalName, this.unwrapQObject(signalArgs));"),
                    QStringLiteral("invokeSignalCallbacks(signalName, signalArgs);"));
    // Each replace matches its text exactly; text that is not found is left alone, and the library
    // then keeps its own behaviour for that step.
    library.replace(QStringLiteral("var result = object.unwrapQObject(response);"), QStringLiteral("var result = response;"));
    return library;
  }();
  QStringList quoted;
  for (const QString& o : allowedOrigins) quoted << jsonString(o);
  // Besides hello and poll, the script POSTs to call, query, cancel and frameerror, and sends bye
  // by beacon on pagehide, mostly with c=<context>&q=<sequence> in the query. Over the channel
  // each message goes as '<length>:<message>', e.g. attaching context 7 sends '3:a,7'. A query is
  // 'q,<context>,<sequence>,<function>,<id>,<persistent>,<success fn>,<failure fn>,<request>'. The
  // reply is the per-context list that ChannelBridge::take builds.
  QString s = QString::fromUtf8(kScript);
  s.replace("%ORIGINS%", "[" + quoted.join(',') + "]");
  // baseUrl must end in '/': the script appends operation names directly, e.g. BASE + 'poll?c=5'.
  s.replace("%BASE%", jsonString(baseUrl));
  // Filled last, so the large library text is never searched for the other markers. With no
  // library, QWebChannel is null, and the script's main-frame test skips the channel and uses only
  // HTTP.
  s.replace("%WEBCHANNEL%", channelLibrary.isEmpty() ? QStringLiteral("var QWebChannel = null;") : channelLibrary);
  return s;
}

}  // namespace cef_internal
