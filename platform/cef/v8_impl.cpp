/*
 * Implements script values and contexts without a script engine. A value is a tagged V8ValueImpl
 * holding a scalar, an array, an object, a native function, or a page function that exists only in
 * the page. encode and decode turn values into the JSON tags of the page bridge, and they register
 * native functions so the page can call them back by number. Calls to the page, scripts and drops
 * leave a context either as numbered events through the bridge registry, or as rows on the web
 * channel once attached. Enter and Exit keep a stack of contexts that supplies the current
 * context.
 */
#include "platform/cef/v8_impl.h"

#include <cstdio>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "platform/cef/bridge_registry.h"
#include "platform/cef/browser_impl.h"
#include "platform/cef/engine.h"

namespace cef_internal {
namespace {

// Nesting beyond this depth is encoded or decoded as null.
constexpr int kMaxDepth = 32;
// Answers ready together travel in one web channel message up to about this many characters.
constexpr int kChannelBatchChars = 8 * 1024;
// Kinds of the rows the web channel carries.
constexpr int kRowCall = 0, kRowCallWithList = 1, kRowDrop = 2;

// The entered contexts, innermost last (UI thread only).
std::vector<CefRefPtr<V8ContextImpl>>& contextStack() {
  // Never deleted, so it outlives static destruction.
  static auto* stack = new std::vector<CefRefPtr<V8ContextImpl>>;
  return *stack;
}

}  // namespace

// ---- values ----

V8ValueImpl::~V8ValueImpl() {
  // The page may forget a function the program no longer holds.
  if (kind_ == Kind::PageFunction && context_ && context_->valid()) context_->dropFunction(functionId_);
}

CefRefPtr<V8ValueImpl> V8ValueImpl::pageFunction(CefRefPtr<V8ContextImpl> context, int functionId) {
  CefRefPtr<V8ValueImpl> v = new V8ValueImpl(Kind::PageFunction);
  v->context_ = context;
  v->functionId_ = functionId;
  return v;
}

// Two distinct page-function values count as the same only with the same context and function id;
// every other kind is the same only as itself.
bool V8ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
  if (!that) return false;
  if (that.get() == this) return true;
  auto* other = dynamic_cast<V8ValueImpl*>(that.get());
  return other && kind_ == Kind::PageFunction && other->kind_ == Kind::PageFunction &&
         other->context_.get() == context_.get() && other->functionId_ == functionId_;
}

int32_t V8ValueImpl::GetIntValue() {
  switch (kind_) {
    case Kind::Int: return int_;
    case Kind::UInt: return int32_t(uint_);
    // Truncates toward zero; NaN and infinities give 0. A UInt above INT32_MAX wraps, so
    // 4294967295 reads as -1.
    case Kind::Double: return std::isfinite(double_) ? int32_t(double_) : 0;
    default: return 0;
  }
}

uint32_t V8ValueImpl::GetUIntValue() {
  switch (kind_) {
    case Kind::Int: return uint32_t(int_);
    case Kind::UInt: return uint_;
    // Negative and non-finite doubles give 0.
    case Kind::Double: return std::isfinite(double_) && double_ >= 0 ? uint32_t(double_) : 0;
    default: return 0;
  }
}

double V8ValueImpl::GetDoubleValue() {
  switch (kind_) {
    case Kind::Int: return int_;
    case Kind::UInt: return uint_;
    case Kind::Double: return double_;
    default: return 0;
  }
}

bool V8ValueImpl::HasValue(const CefString& key) { return properties_.count(key.ToQString()) != 0; }
bool V8ValueImpl::HasValue(int index) {
  // A hole left by DeleteValue or by growth counts as absent.
  return kind_ == Kind::Array && index >= 0 && size_t(index) < elements_.size() && elements_[size_t(index)];
}
bool V8ValueImpl::DeleteValue(const CefString& key) {
  const QString k = key.ToQString();
  if (!properties_.erase(k)) return false;
  propertyOrder_.erase(std::remove(propertyOrder_.begin(), propertyOrder_.end(), k), propertyOrder_.end());
  return true;
}
bool V8ValueImpl::DeleteValue(int index) {
  if (!HasValue(index)) return false;
  // Leaves a hole; the length does not shrink.
  elements_[size_t(index)] = nullptr;
  return true;
}
CefRefPtr<CefV8Value> V8ValueImpl::GetValue(const CefString& key) {
  auto it = properties_.find(key.ToQString());
  return it == properties_.end() ? CefV8Value::CreateUndefined() : it->second;
}
CefRefPtr<CefV8Value> V8ValueImpl::GetValue(int index) {
  if (kind_ != Kind::Array || index < 0 || size_t(index) >= elements_.size() || !elements_[size_t(index)])
    return CefV8Value::CreateUndefined();
  return elements_[size_t(index)];
}
bool V8ValueImpl::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute) {
  if (!IsObject() || !value) return false;
  const QString k = key.ToQString();
  // A new key goes to the end of the order; replacing a key keeps its place.
  if (!properties_.count(k)) propertyOrder_.push_back(k);
  properties_[k] = value;
  return true;
}
bool V8ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value) {
  // Arrays grow as needed, up to a sane bound.
  if (kind_ != Kind::Array || index < 0 || index > 16 * 1024 * 1024 || !value) return false;
  // Growth leaves null holes, e.g. index 10 on length 3 gives length 11 with 3..9 absent.
  if (size_t(index) >= elements_.size()) elements_.resize(size_t(index) + 1);
  elements_[size_t(index)] = value;
  return true;
}
bool V8ValueImpl::GetKeys(std::vector<CefString>& keys) {
  keys.clear();
  if (kind_ == Kind::Array)
    for (size_t i = 0; i < elements_.size(); ++i) keys.push_back(CefString(QString::number(i)));
  for (const QString& k : propertyOrder_) keys.push_back(CefString(k));
  return true;
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
  if (kind_ == Kind::PageFunction) {
    // Asynchronous: the call goes to the page with its next events; no value comes back.
    if (context_ && context_->valid()) context_->queueCall(functionId_, arguments);
    return nullptr;
  }
  if (kind_ != Kind::Function || !handler_) return nullptr;
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  CefRefPtr<CefV8Value> self = object;
  // Without an explicit receiver, the handler gets the current context's global, or undefined
  // outside any context.
  if (!self) {
    CefRefPtr<CefV8Context> current = CefV8Context::GetCurrentContext();
    self = current ? current->GetGlobal() : CefV8Value::CreateUndefined();
  }
  // Both a refused call and a thrown exception give null; a call that returns nothing gives
  // undefined.
  if (!handler_->Execute(name_, self, arguments, retval, exception) || !exception.empty()) return nullptr;
  return retval ? retval : CefV8Value::CreateUndefined();
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                              CefRefPtr<CefV8Value> object,
                                                              const CefV8ValueList& arguments) {
  if (!context || !context->Enter()) return nullptr;
  CefRefPtr<CefV8Value> result = ExecuteFunction(object, arguments);
  context->Exit();
  return result;
}

// ---- contexts ----

V8ContextImpl::V8ContextImpl(int id, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const QString& o)
    : origin(o), id_(id), browser_(browser), frame_(frame), global_(CefV8Value::CreateObject(nullptr)) {}

// Drops the waiting requests and the native functions. The fresh global means the old one's
// properties no longer belong to the context.
void V8ContextImpl::invalidate() {
  valid_ = false;
  waiting.clear();
  natives_.clear();
  nativeIds_.clear();
  global_ = CefV8Value::CreateObject(nullptr);
}

bool V8ContextImpl::Enter() {
  if (!valid_) return false;
  contextStack().push_back(this);
  return true;
}

bool V8ContextImpl::Exit() {
  auto& stack = contextStack();
  // Removes the innermost entry for this context, e.g. [A,B,A] becomes [A,B] when A exits.
  // std::next(it).base() is the forward iterator to that same element.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->get() == this) {
      stack.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

QJsonValue V8ContextImpl::encode(CefRefPtr<CefV8Value> value, int depth) {
  auto* v = dynamic_cast<V8ValueImpl*>(value.get());
  // Wire tags are "u" undefined, "i" int, "d" double, "s" string, "a" array, "o" object, "f" page
  // function and "n" native function; bools and null go as plain JSON. Values of other
  // implementations encode as null.
  if (!v || depth > kMaxDepth) return QJsonValue(QJsonValue::Null);
  switch (v->kind()) {
    case V8ValueImpl::Kind::Undefined: return QJsonObject{{"u", 1}};
    case V8ValueImpl::Kind::Null: return QJsonValue(QJsonValue::Null);
    case V8ValueImpl::Kind::Bool: return QJsonValue(v->GetBoolValue());
    case V8ValueImpl::Kind::Int: return QJsonObject{{"i", v->GetIntValue()}};
    case V8ValueImpl::Kind::UInt:
      return v->IsInt() ? QJsonObject{{"i", v->GetIntValue()}} : QJsonObject{{"d", double(v->GetUIntValue())}};
    case V8ValueImpl::Kind::Double: return QJsonObject{{"d", v->GetDoubleValue()}};
    case V8ValueImpl::Kind::String: return QJsonObject{{"s", v->GetStringValue().ToQString()}};
    case V8ValueImpl::Kind::Array: {
      QJsonArray a;
      const int n = v->GetArrayLength();
      for (int i = 0; i < n; ++i) a.append(encode(v->GetValue(i), depth + 1));
      return QJsonObject{{"a", a}};
    }
    case V8ValueImpl::Kind::Object: {
      QJsonObject o;
      std::vector<CefString> keys;
      v->GetKeys(keys);
      // The page receives the members in QJsonObject's sorted key order, not insertion order.
      for (const CefString& k : keys) o.insert(k.ToQString(), encode(v->GetValue(k), depth + 1));
      return QJsonObject{{"o", o}};
    }
    case V8ValueImpl::Kind::PageFunction:
      // A page function of another context has no meaning in this page and goes as null.
      if (v->functionContext().get() != this) return QJsonValue(QJsonValue::Null);
      return QJsonObject{{"f", v->functionId()}};
    case V8ValueImpl::Kind::Function: {
      int id;
      // Each native function value gets one number for this context and is kept in natives_, so
      // the page can call it back through nativeFunction.
      auto it = nativeIds_.find(v);
      if (it != nativeIds_.end()) {
        id = it->second;
      } else {
        id = nextNative_++;
        natives_[id] = value;
        nativeIds_[v] = id;
      }
      QJsonObject o{{"n", id}};
      // Router functions are marked so the page can route queries and cancels.
      if (auto* router = dynamic_cast<RouterFunctionHandler*>(v->GetFunctionHandler().get()))
        o.insert("q", router->kind() == RouterFunctionHandler::Kind::Query ? "query" : "cancel");
      return o;
    }
  }
  return QJsonValue(QJsonValue::Null);
}

CefRefPtr<CefV8Value> V8ContextImpl::decode(const QJsonValue& value, int depth) {
  if (depth > kMaxDepth) return CefV8Value::CreateNull();
  switch (value.type()) {
    case QJsonValue::Bool: return CefV8Value::CreateBool(value.toBool());
    case QJsonValue::Double: return CefV8Value::CreateDouble(value.toDouble());
    case QJsonValue::String: return CefV8Value::CreateString(CefString(value.toString()));
    case QJsonValue::Object: break;
    default: return CefV8Value::CreateNull();
  }
  const QJsonObject o = value.toObject();
  // Tags are tried in this order, so an object carrying several tags takes the first found.
  if (o.contains("u")) return CefV8Value::CreateUndefined();
  if (o.contains("i")) {
    const double d = o.value("i").toDouble();
    // Only an integral value in int32 range becomes Int; 3.5 or 2147483648 becomes a double.
    if (d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max() && d == std::floor(d))
      return CefV8Value::CreateInt(int32_t(d));
    return CefV8Value::CreateDouble(d);
  }
  if (o.contains("d")) {
    const QJsonValue d = o.value("d");
    // A non-number under "d" decodes as NaN.
    return CefV8Value::CreateDouble(d.isDouble() ? d.toDouble() : std::numeric_limits<double>::quiet_NaN());
  }
  if (o.contains("s")) return CefV8Value::CreateString(CefString(o.value("s").toString()));
  if (o.contains("a")) {
    const QJsonArray a = o.value("a").toArray();
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(a.size());
    for (int i = 0; i < a.size(); ++i) array->SetValue(i, decode(a.at(i), depth + 1));
    return array;
  }
  if (o.contains("o")) {
    const QJsonObject members = o.value("o").toObject();
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    // QJsonObject iterates keys sorted, so the members are set alphabetically.
    for (auto it = members.begin(); it != members.end(); ++it)
      object->SetValue(CefString(it.key()), decode(it.value(), depth + 1), V8_PROPERTY_ATTRIBUTE_NONE);
    return object;
  }
  if (o.contains("f")) {
    const int id = o.value("f").toInt();
    // An id of 0 or less decodes as undefined, and an unknown native number does too below.
    if (id > 0) return V8ValueImpl::pageFunction(this, id).get();
    return CefV8Value::CreateUndefined();
  }
  if (o.contains("n")) {
    CefRefPtr<CefV8Value> f = nativeFunction(o.value("n").toInt());
    return f ? f : CefV8Value::CreateUndefined();
  }
  return CefV8Value::CreateNull();
}

CefRefPtr<CefV8Value> V8ContextImpl::nativeFunction(int id) {
  auto it = natives_.find(id);
  return it == natives_.end() ? nullptr : it->second;
}

void V8ContextImpl::pushEvent(QJsonObject event, bool wake) {
  if (!valid_) return;
  // Events and channel rows share this counter, so the page can put both in one order.
  event.insert("k", nextEvent_++);
  if (!channel_) {
    BridgeRegistry::instance().pushEvent(id_, QJsonDocument(event).toJson(QJsonDocument::Compact), wake);
    return;
  }
  // The web channel carries the events as they are: they are encoded once, by the channel itself.
  channelPending_.append(event);
  // Without wake, the event waits for the next flush.
  if (wake) postChannelFlush();
}

void V8ContextImpl::postChannelFlush() {
  // At most one flush is posted at a time. The held reference keeps the context alive until the
  // flush runs.
  if (channelFlushPosted_) return;
  channelFlushPosted_ = true;
  CefRefPtr<V8ContextImpl> self(this);
  postTo(TID_UI, [self] {
    self->channelFlushPosted_ = false;
    self->flushChannel();
  });
}

// Returns false when nothing waits. Events go as one JSON array text, empty when there are none,
// and the rows go as they stand. Both buffers are emptied.
bool V8ContextImpl::takeChannel(QString* events, QString* calls) {
  if (channelCalls_.isEmpty() && channelPending_.isEmpty()) return false;
  *events = channelPending_.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(channelPending_).toJson(QJsonDocument::Compact));
  *calls = channelCalls_;
  channelPending_ = QJsonArray();
  channelCalls_ = QString();
  return true;
}

ChannelBridge* V8ContextImpl::channelBridge() {
  auto* browser = dynamic_cast<BrowserImpl*>(browser_.get());
  // Null once the context is invalid or when the browser is not a BrowserImpl.
  return valid_ && browser ? browser->channelBridge() : nullptr;
}

bool V8ContextImpl::bridgeTaking() {
  ChannelBridge* bridge = channelBridge();
  return bridge && bridge->taking();
}

void V8ContextImpl::flushChannel() {
  ChannelBridge* bridge = channelBridge();
  // While the bridge takes the page's requests, what is ready goes back with its reply: one message
  // for the whole burst, unless it has grown to a batch of its own.
  if (bridge && bridge->replyLater(this, channelCalls_.size() >= kChannelBatchChars)) return;
  QString events, calls;
  if (takeChannel(&events, &calls) && bridge) emit bridge->deliver(id_, events, calls);
}

void V8ContextImpl::appendRow(int functionId, int kind, const QString& text) {
  // "<event number>,<function>,<kind>,<length>:<text>", the numbers written in place.
  char head[48];
  // E.g. event 12 calling function 3 with "hello" writes "12,3,0,5:hello". The length counts
  // UTF-16 units of the text.
  const int n = std::snprintf(head, sizeof head, "%d,%d,%d,%d:", nextEvent_++, functionId, kind, int(text.size()));
  channelCalls_ += QLatin1String(head, n);
  channelCalls_ += text;
}

void V8ContextImpl::queueCall(int functionId, const CefV8ValueList& arguments) {
  // A page function called with one text (every query answer), or with an array of one text (every
  // page message of one text), goes over the web channel as a plain row: the text is copied and
  // encoded once, as in a bare channel call.
  if (valid_ && channel_ && arguments.size() == 1 && arguments[0]) {
    CefRefPtr<CefV8Value> text = arguments[0];
    // E.g. arguments ["hi"] go as a kRowCallWithList row of hi; anything else falls through to an
    // encoded event below.
    const bool list = text->IsArray() && text->GetArrayLength() == 1;
    if (list) text = text->GetValue(0);
    if (text && text->IsString()) {
      const QString s = text->GetStringValue().ToQString();
      appendRow(functionId, list ? kRowCallWithList : kRowCall, s);
      // While more queries are open, answers ready together join this one; the last answer, or
      // enough text to keep the page reading while the next are made, leaves at once, and an answer
      // ready while the bridge takes the page's requests goes with its reply.
      if (channelCalls_.size() >= kChannelBatchChars || openQueries <= 0 || bridgeTaking()) flushChannel();
      else postChannelFlush();
      return;
    }
  }
  // Takes the general path: each argument is encoded and the event wakes a flush.
  QJsonArray args;
  for (const auto& a : arguments) args.append(encode(a));
  pushEvent(QJsonObject{{"t", "c"}, {"f", functionId}, {"a", args}}, true);
}

void V8ContextImpl::queueScript(const QString& code) { pushEvent(QJsonObject{{"t", "e"}, {"s", code}}, true); }

void V8ContextImpl::dropFunction(int functionId) {
  if (valid_ && channel_) {
    // Leaves with the next message, as a row.
    appendRow(functionId, kRowDrop, QString());
    return;
  }
  // No wake: the drop goes with the page's next delivery.
  pushEvent(QJsonObject{{"t", "d"}, {"f", functionId}}, false);
}

}  // namespace cef_internal

// ---- creators and current context ----

using cef_internal::V8ValueImpl;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return new V8ValueImpl(V8ValueImpl::Kind::Undefined); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return new V8ValueImpl(V8ValueImpl::Kind::Null); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  CefRefPtr<V8ValueImpl> v = new V8ValueImpl(V8ValueImpl::Kind::Bool);
  v->bool_ = value;
  return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  CefRefPtr<V8ValueImpl> v = new V8ValueImpl(V8ValueImpl::Kind::Int);
  v->int_ = value;
  return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  CefRefPtr<V8ValueImpl> v = new V8ValueImpl(V8ValueImpl::Kind::UInt);
  v->uint_ = value;
  return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  CefRefPtr<V8ValueImpl> v = new V8ValueImpl(V8ValueImpl::Kind::Double);
  v->double_ = value;
  return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  CefRefPtr<V8ValueImpl> v = new V8ValueImpl(V8ValueImpl::Kind::String);
  v->string_ = value;
  return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor>) {
  return new V8ValueImpl(V8ValueImpl::Kind::Object);
}
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  CefRefPtr<V8ValueImpl> v = new V8ValueImpl(V8ValueImpl::Kind::Array);
  // Lengths outside 1..16M give an empty array; unlike SetValue's holes, each element starts as
  // undefined.
  if (length > 0 && length <= 16 * 1024 * 1024) v->elements_.resize(size_t(length));
  for (auto& e : v->elements_) e = CreateUndefined();
  return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
  // A null handler gives null instead of a function.
  if (!handler) return nullptr;
  CefRefPtr<V8ValueImpl> v = new V8ValueImpl(V8ValueImpl::Kind::Function);
  v->name_ = name;
  v->handler_ = handler;
  return v.get();
}

// The innermost entered context, or null when none is entered.
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  auto& stack = cef_internal::contextStack();
  return stack.empty() ? nullptr : CefRefPtr<CefV8Context>(stack.back().get());
}
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }
bool CefV8Context::InContext() { return !cef_internal::contextStack().empty(); }
