// What the single-instance channel may write into the log about a client's bytes.

#include <gtest/gtest.h>

#include "app/channel_log.h"

namespace {

// The cut counts input characters, not escaped ones: 4000000 newlines keep their first 80, which
// escape to 160 characters, and 4000000 - 80 = 3999920 are reported as the rest.
TEST(ChannelLog, TextsAreEscapedAndCut) {
  struct Case {
    QString text;
    QString logged;
  } cases[] = {
      {"hello", "hello"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {QString("nul") + QChar(0) + "\x01\x1b[31m\x7f", "nul\\x00\\x01\\x1b[31m\\x7f"},
      {"back\\slash\ttab", "back\\\\slash\\ttab"},
      {QString::fromUtf8("gr\xc3\xbc\xc3\x9f" "e") + QChar(0x2028), QString::fromUtf8("gr\xc3\xbc\xc3\x9f" "e") + "\\x2028"},
      {QString(80, 'a'), QString(80, 'a')},
      {QString(81, 'a'), QString(80, 'a') + "... (1 more characters)"},
      {QString(4000000, '\n'), QString("\\n").repeated(80) + "... (3999920 more characters)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(channelLogText(c.text), c.logged) << c.text.left(20).toStdString();
    // No escaped text holds a raw newline, so one client text takes one log line.
    EXPECT_FALSE(channelLogText(c.text).contains('\n'));
  }
}

TEST(ChannelLog, EachClientAndAllTogetherGetOnlyAFewLines) {
  ChannelLogBudget budget;
  int first = 0, second = 0;
  int allowed = 0;
  // One client is keyed by one address; of 1000 asks, only kPerClient succeed.
  for (int i = 0; i < 1000; ++i) allowed += budget.allow(&first);
  EXPECT_EQ(allowed, ChannelLogBudget::kPerClient);
  // Many clients share one budget a minute.
  int clients = 0;
  std::vector<int> lines(1000, 0);
  // Each vector element's address counts as a separate client.
  for (int& l : lines) clients += budget.allow(&l);
  EXPECT_EQ(clients + allowed, ChannelLogBudget::kPerMinute);
  EXPECT_FALSE(budget.allow(&second));
  // After a refusal, firstRefusal is true once, then false.
  EXPECT_TRUE(budget.firstRefusal());
  EXPECT_FALSE(budget.firstRefusal());
}

}  // namespace
