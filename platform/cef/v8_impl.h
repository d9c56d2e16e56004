#pragma once
// The emulated script values and contexts of the render side (UI thread only).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QVariantList>
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "platform/cef/cef_v8.h"

namespace cef_internal {

class ChannelBridge;

class V8ContextImpl;

class V8ValueImpl : public CefV8Value {
 public:
  enum class Kind { Undefined, Null, Bool, Int, UInt, Double, String, Object, Array, Function, PageFunction };

  explicit V8ValueImpl(Kind kind) : kind_(kind) {}
  ~V8ValueImpl() override;

  static CefRefPtr<V8ValueImpl> pageFunction(CefRefPtr<V8ContextImpl> context, int functionId);

  Kind kind() const { return kind_; }

  bool IsValid() override { return true; }
  bool IsUndefined() override { return kind_ == Kind::Undefined; }
  bool IsNull() override { return kind_ == Kind::Null; }
  bool IsBool() override { return kind_ == Kind::Bool; }
  bool IsInt() override { return kind_ == Kind::Int || (kind_ == Kind::UInt && uint_ <= 0x7FFFFFFFu); }
  bool IsUInt() override { return kind_ == Kind::UInt || (kind_ == Kind::Int && int_ >= 0); }
  bool IsDouble() override { return kind_ == Kind::Double || kind_ == Kind::Int || kind_ == Kind::UInt; }
  bool IsDate() override { return false; }
  bool IsString() override { return kind_ == Kind::String; }
  bool IsObject() override {
    return kind_ == Kind::Object || kind_ == Kind::Array || kind_ == Kind::Function || kind_ == Kind::PageFunction;
  }
  bool IsArray() override { return kind_ == Kind::Array; }
  bool IsFunction() override { return kind_ == Kind::Function || kind_ == Kind::PageFunction; }
  bool IsSame(CefRefPtr<CefV8Value> that) override;
  bool GetBoolValue() override { return kind_ == Kind::Bool && bool_; }
  int32_t GetIntValue() override;
  uint32_t GetUIntValue() override;
  double GetDoubleValue() override;
  CefString GetStringValue() override { return kind_ == Kind::String ? string_ : CefString(); }
  bool HasException() override { return false; }
  CefRefPtr<CefV8Exception> GetException() override { return nullptr; }
  bool ClearException() override { return true; }
  bool HasValue(const CefString& key) override;
  bool HasValue(int index) override;
  bool DeleteValue(const CefString& key) override;
  bool DeleteValue(int index) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(int index) override;
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) override;
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override;
  bool GetKeys(std::vector<CefString>& keys) override;
  int GetArrayLength() override { return kind_ == Kind::Array ? int(elements_.size()) : 0; }
  CefString GetFunctionName() override { return name_; }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return handler_; }
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override;
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override;

  // Page functions.
  int functionId() const { return functionId_; }
  CefRefPtr<V8ContextImpl> functionContext() const { return context_; }

 private:
  friend class CefV8Value;
  friend class V8ContextImpl;

  Kind kind_;
  bool bool_ = false;
  int32_t int_ = 0;
  uint32_t uint_ = 0;
  double double_ = 0;
  CefString string_;
  std::map<QString, CefRefPtr<CefV8Value>> properties_;
  std::vector<QString> propertyOrder_;
  std::vector<CefRefPtr<CefV8Value>> elements_;
  CefString name_;
  CefRefPtr<CefV8Handler> handler_;
  CefRefPtr<V8ContextImpl> context_;
  int functionId_ = 0;

  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

class V8ContextImpl : public CefV8Context {
 public:
  V8ContextImpl(int id, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const QString& origin);

  int id() const { return id_; }
  bool valid() const { return valid_; }
  void invalidate();

  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override { return global_; }
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }

  // Values to and from the page's tagged JSON.
  QJsonValue encode(CefRefPtr<CefV8Value> value, int depth = 0);
  CefRefPtr<CefV8Value> decode(const QJsonValue& value, int depth = 0);
  // A native function of this context by the id the page knows it by.
  CefRefPtr<CefV8Value> nativeFunction(int id);
  // Queues a call of a page function for the page.
  void queueCall(int functionId, const CefV8ValueList& arguments);
  void queueScript(const QString& code);
  // The page forgets a function; travels with the next events.
  void dropFunction(int functionId);
  // From now on events go over the browser's web channel.
  void attachChannel() { channel_ = true; }
  bool channelAttached() const { return channel_; }
  // Takes what waits for the web channel, to go with the bridge's reply: false when nothing waits.
  bool takeChannel(QString* events, QString* calls);

  QString origin;
  QString framePath;
  QString url;
  bool isMain = false;
  // Ordered intake of the page's bridge requests.
  int nextSeq = 1;
  std::map<int, std::function<void()>> waiting;
  // Queries of this context not yet answered for good (kept by the query router).
  int openQueries = 0;
  // Calls whose page waits for the answer; answered "gone" if the context goes first.
  std::map<int, std::function<void(int, const QByteArray&)>> pendingCalls;

 private:
  int id_;
  bool valid_ = true;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  CefRefPtr<CefV8Value> global_;
  std::map<int, CefRefPtr<CefV8Value>> natives_;
  std::map<CefV8Value*, int> nativeIds_;
  int nextNative_ = 1;
  // Events are numbered, so the page runs them in order whichever way they came.
  int nextEvent_ = 1;
  bool channel_ = false;
  // What waits for the web channel: events as they are, and page calls with one text and dropped
  // functions as rows of one text, "<event number>,<function>,<kind>,<length>:<text>" each (kind 0 a
  // call with the text, 1 with an array holding only the text, 2 the function dropped); all of it
  // leaves in one message once the answers ready together have been queued. One text costs the
  // channel and the page one value, where rows of values cost a conversion of every element.
  QJsonArray channelPending_;
  QString channelCalls_;
  bool channelFlushPosted_ = false;
  void pushEvent(QJsonObject event, bool wake);
  void appendRow(int functionId, int kind, const QString& text);
  // Sends what waits for the web channel, after the tasks already queued.
  void postChannelFlush();
  void flushChannel();
  ChannelBridge* channelBridge();
  bool bridgeTaking();

  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

// The router's own functions get a direct path in the page (asynchronous queries).
class RouterFunctionHandler : public CefV8Handler {
 public:
  enum class Kind { Query, Cancel };
  virtual Kind kind() const = 0;
  // The page's query, already checked by the page side of the bridge.
  virtual void query(CefRefPtr<V8ContextImpl> context, int requestId, const CefString& request, bool persistent,
                     CefRefPtr<CefV8Value> onSuccess, CefRefPtr<CefV8Value> onFailure) = 0;
  virtual void cancel(CefRefPtr<V8ContextImpl> context, int requestId) = 0;
};

}  // namespace cef_internal
