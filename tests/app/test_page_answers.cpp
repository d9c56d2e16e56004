// The reply channel's extra reference: given back with a request's first answer, or by the query's
// cancel when no answer came first, exactly once however often and on whichever thread the channel is
// answered. Runs under the sanitizers, where a second release is a use after free.

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <thread>
#include <vector>

#include "app/page_answers.h"

namespace {

class Channel : public CefMessageRouterBrowserSide::Callback {
 public:
  explicit Channel(QStringList* log) : log_(log) {}
  void Success(const CefString& response) override {
    if (log_) log_->append("success " + response.ToQString());
  }
  void Failure(int code, const CefString& message) override {
    if (log_) log_->append(QString("failure %1 %2").arg(code).arg(message.ToQString()));
  }
  int references() const { return ref_count_.Count(); }

 private:
  QStringList* log_;
  IMPLEMENT_REFCOUNTING(Channel);
};

const int kHandler = 0;  // stands for the query handler that took the reference

TEST(PageAnswers, TheExtraReferenceGoesBackOnceWithTheFirstAnswerOrTheCancel) {
  struct Case {
    const char* name;
    bool handedOn;            // came through the query handler, which took the extra reference
    QStringList steps;        // "ok" or "fail" (answers), "cancel" (the query ends unanswered), in order
    int answers;              // answers that reach the channel
    int referencesAfter;      // besides the test's own
  };
  const Case cases[] = {
      {"one success", true, {"ok"}, 1, 0},
      {"one failure", true, {"fail"}, 1, 0},
      {"answered twice", true, {"ok", "ok"}, 2, 0},
      {"success then failure", true, {"ok", "fail"}, 2, 0},
      {"three failures", true, {"fail", "fail", "fail"}, 3, 0},
      {"never answered", true, {}, 0, 1},
      {"not handed on", false, {"ok", "fail"}, 2, 0},
      {"cancelled, never answered", true, {"cancel"}, 0, 0},
      {"cancelled twice", true, {"cancel", "cancel"}, 0, 0},
      {"answered after the cancel", true, {"cancel", "ok", "fail"}, 2, 0},
      {"cancelled after the answer", true, {"ok", "cancel"}, 1, 0},
      {"not handed on, cancelled", false, {"cancel", "ok"}, 1, 0},
  };
  for (const Case& c : cases) {
    QStringList log;
    QueryReferences references;
    PageAnswers answers(references);
    CefRefPtr<Channel> channel(new Channel(&log));
    if (c.handedOn) references.take(&kHandler, 7, channel.get());
    EXPECT_EQ(references.held(), c.handedOn ? 1 : 0) << c.name;
    for (const QString& step : c.steps) {
      if (step == "ok")
        answers.success(channel.get(), "text");
      else if (step == "fail")
        answers.failure(channel.get(), 0, "bad");
      else
        references.cancel(&kHandler, 7);
    }
    // Every answer reaches the channel (which itself drops what comes after its last answer).
    EXPECT_EQ(log.size(), c.answers) << c.name;
    EXPECT_EQ(channel->references(), 1 + c.referencesAfter) << c.name;
    EXPECT_EQ(references.held(), c.referencesAfter) << c.name;
    if (c.referencesAfter) references.cancel(&kHandler, 7);
  }
}

// Queries of two handlers may carry the same id (each router counts its own): a cancel gives back
// only the reference of its own handler's query.
TEST(PageAnswers, ACancelGivesBackOnlyItsOwnQuerysReference) {
  const int otherHandler = 1;
  QueryReferences references;
  CefRefPtr<Channel> first(new Channel(nullptr)), second(new Channel(nullptr));
  references.take(&kHandler, 1, first.get());
  references.take(&otherHandler, 1, second.get());
  EXPECT_TRUE(references.cancel(&otherHandler, 1));
  EXPECT_FALSE(references.cancel(&otherHandler, 1));
  EXPECT_EQ(first->references(), 2);
  EXPECT_EQ(second->references(), 1);
  EXPECT_TRUE(references.cancel(&kHandler, 1));
  EXPECT_EQ(first->references(), 1);
  EXPECT_EQ(references.held(), 0);
}

// Answers on worker threads race the cancels on this one: each channel's extra reference goes back
// exactly once, and the channel lives until the last holder lets go.
TEST(PageAnswers, AnAnswerRacingTheCancelGivesTheReferenceBackOnce) {
  constexpr int kQueries = 2000;
  QueryReferences references;
  PageAnswers answers(references);
  std::vector<CefRefPtr<Channel>> channels;
  for (int i = 0; i < kQueries; ++i) {
    channels.push_back(new Channel(nullptr));
    references.take(&kHandler, i, channels.back().get());
  }
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t)
    workers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = t; i < kQueries; i += 2) {
        const PageAnswers::Channel own = channels[size_t(i)].get();
        if (i % 3)
          answers.success(own, "text");
        else
          answers.failure(own, 0, "bad");
      }
    });
  go = true;
  for (int i = kQueries - 1; i >= 0; --i) references.cancel(&kHandler, i);
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(references.held(), 0);
  for (int i = 0; i < kQueries; ++i) ASSERT_EQ(channels[size_t(i)]->references(), 1) << i;
}

}  // namespace
