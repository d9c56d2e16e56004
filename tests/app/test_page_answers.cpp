// The reply channel's extra reference: given back with a request's first answer only, however often
// the channel is answered. Runs under the sanitizers, where a second release is a use after free.

#include <gtest/gtest.h>

#include <QStringList>

#include "app/page_answers.h"

namespace {

class Channel : public CefMessageRouterBrowserSide::Callback {
 public:
  explicit Channel(QStringList* log) : log_(log) {}
  void Success(const CefString& response) override { log_->append("success " + response.ToQString()); }
  void Failure(int code, const CefString& message) override {
    log_->append(QString("failure %1 %2").arg(code).arg(message.ToQString()));
  }
  int references() const { return ref_count_.Count(); }

 private:
  QStringList* log_;
  IMPLEMENT_REFCOUNTING(Channel);
};

TEST(PageAnswers, TheExtraReferenceGoesBackWithTheFirstAnswerOnly) {
  struct Case {
    const char* name;
    bool handedOn;            // came through the query handler, which took the extra reference
    QStringList answers;      // "ok" or "fail", in order
    int referencesAfter;      // besides the test's own
  };
  const Case cases[] = {
      {"one success", true, {"ok"}, 0},
      {"one failure", true, {"fail"}, 0},
      {"answered twice", true, {"ok", "ok"}, 0},
      {"success then failure", true, {"ok", "fail"}, 0},
      {"three failures", true, {"fail", "fail", "fail"}, 0},
      {"never answered", true, {}, 1},
      {"not handed on", false, {"ok", "fail"}, 0},
  };
  for (const Case& c : cases) {
    QStringList log;
    PageAnswers answers;
    CefRefPtr<Channel> channel(new Channel(&log));
    if (c.handedOn) {
      channel->AddRef();
      answers.received(channel.get());
    }
    for (const QString& a : c.answers) {
      if (a == "ok")
        answers.success(channel.get(), "text");
      else
        answers.failure(channel.get(), 0, "bad");
    }
    // Every answer reaches the channel (which itself drops what comes after its last answer).
    EXPECT_EQ(log.size(), c.answers.size()) << c.name;
    EXPECT_EQ(channel->references(), 1 + c.referencesAfter) << c.name;
    if (c.referencesAfter) channel->Release();
  }
}

}  // namespace
