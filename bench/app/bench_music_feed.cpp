// CPU cost of the music spectrum feed: this process's CPU time while the shipped piece plays and its
// spectrum goes to a real page at the feed's address 50 times a second, against the same page idle.
// Target: under 1% of one core above idle.
// Run under a display: xvfb-run -a build/bench-bin/bench_music_feed

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "app/audio_data.h"
#include "tests/browser/view_fixture.h"

using namespace browser_test;

namespace {

constexpr int kSeconds = 4;

// The reference: the same text sent 50 times a second to a page as a bare web channel signal, with
// no bridge in between: what Qt WebEngine itself costs for the delivery.
class Ticker : public QObject {
  Q_OBJECT
 signals:
  void data(const QString& text);
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double runFor(int seconds) {
  const double before = cpuSeconds();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  return cpuSeconds() - before;
}

TEST(MusicFeedBench, CpuPerSecond) {
  qputenv("QS_ZPLAY_OUTPUT", "silent");
  const char kPage[] =
      "<html><body><script>window.count = 0;"
      "setMessageCallback('OnRGBMusicData', function () { count++; });</script></body></html>";
  writeTemplateFile("device/Zerk-730RGB/setting.html", kPage);
  writeTemplateFile("device/other.html", kPage);
  const QString piece = QCoreApplication::applicationDirPath() + "/../bin/ttd.mp3";

  // A page elsewhere: the feed decodes, analyses and builds its text, but nothing is delivered.
  clientHandler->SetPageKey(pageUrl("device/other.html"));
  ViewFixture other(pageUrl("device/other.html"));
  ASSERT_TRUE(other.waitForBridge());
  const double idle = runFor(kSeconds);
  double alone = 0;
  {
    AudioData feed;
    ASSERT_TRUE(feed.setSource(piece));
    feed.playMusic();
    alone = runFor(kSeconds);
  }

  // The page at the feed's address: every spectrum is delivered to it.
  clientHandler->SetPageKey(QString::fromLatin1(kMusicPageUrl));
  ViewFixture page(QString::fromLatin1(kMusicPageUrl));
  ASSERT_TRUE(page.waitForBridge());
  const double idleTwoPages = runFor(kSeconds);
  AudioData feed;
  ASSERT_TRUE(feed.setSource(piece));
  feed.playMusic();
  const double delivered = runFor(kSeconds);
  const int messages = runJs(page.page(), "count").toInt();

  // The feed's own work for one spectrum (analysis, text, sending), without the decoder and timers.
  constexpr int kCalls = 2000;
  const double before = cpuSeconds();
  for (int i = 0; i < kCalls; ++i) feed.refreshDatas();
  const double perCall = (cpuSeconds() - before) / kCalls;

  // The bare channel reference, with the feed stopped.
  const QString text = feed.pcmData();
  feed.stopMusic();
  QWebEngineView bareView;
  QWebChannel channel;
  Ticker ticker;
  channel.registerObject("ticker", &ticker);
  bareView.page()->setWebChannel(&channel);
  bareView.page()->setHtml(
      "<html><body><script src='qrc:///qtwebchannel/qwebchannel.js'></script><script>window.count = 0;"
      "new QWebChannel(qt.webChannelTransport, function (c) { c.objects.ticker.data.connect(function (t) { count++; });"
      " window.ready = true; });</script></body></html>",
      QUrl("qrc:///bench/"));
  bareView.show();
  for (int i = 0; i < 200 && !runJs(bareView.page(), "!!window.ready").toBool(); ++i) runFor(0);
  const double idleBare = runFor(kSeconds);
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { emit ticker.data(text); });
  tick.start(20);
  const double bareDelivered = runFor(kSeconds);
  tick.stop();
  const int bareMessages = runJs(bareView.page(), "count").toInt();

  const auto percent = [](double cpu) { return 100 * cpu / kSeconds; };
  std::printf("one spectrum: %.0f us of CPU, %.2f%% of one core at 50 a second\n", perCall * 1e6, perCall * 50 * 100);
  std::printf("music feed: %d messages in %d s (%.1f a second)\n", messages, kSeconds, double(messages) / kSeconds);
  std::printf("process CPU, %% of one core: idle %.2f; feed without a receiving page %.2f (+%.2f);\n"
              "  idle with the feed page %.2f; feed delivered %.2f (+%.2f). Target: feed < 1%%\n",
              percent(idle), percent(alone), percent(alone - idle), percent(idleTwoPages), percent(delivered),
              percent(delivered - idleTwoPages));
  std::printf("reference, the same text as a bare web channel signal: %d messages; %.2f%% of one core above idle\n",
              bareMessages, percent(bareDelivered - idleBare));
}

}  // namespace

#include "bench_music_feed.moc"
