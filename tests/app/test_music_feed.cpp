// The music spectrum feed with a real page: a generated 1 kHz tone played on the silent output, the
// spectrum delivered to the page at the feed's address only, and the feed ending with the file.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include "app/audio_data.h"
#include "tests/browser/view_fixture.h"

using namespace browser_test;

namespace {

const char kRecorder[] =
    "<html><body><script>window.got = [];"
    "setMessageCallback('OnRGBMusicData', function (a) { got.push(a[0]); });</script></body></html>";

QString makeSound(const QStringList& args) {
  QProcess maker;
  maker.start(QString::fromLocal8Bit(qgetenv("QS_MAKE_SOUND")), args);
  if (!maker.waitForFinished(30000) || maker.exitCode() != 0) return {};
  return args.value(1);
}

class MusicFeed : public ::testing::Test {
 protected:
  QTemporaryDir dir;
};

TEST_F(MusicFeed, TheFeedPageGetsTheToneSpectrumAndOtherPagesNothing) {
  // 32 kHz and 512 points: harmonics 62.5 Hz apart, so 1 kHz is harmonic 16 exactly.
  const QString tone = makeSound({"tone", dir.path() + "/tone.mp3", "1000", "1", "32000"});
  ASSERT_FALSE(tone.isEmpty());
  writeTemplateFile("device/Zerk-730RGB/setting.html", kRecorder);
  writeTemplateFile("device/Zerk-730RGB/other.html", kRecorder);

  clientHandler->SetPageKey(QString::fromLatin1(kMusicPageUrl));
  ViewFixture feedPage(QString::fromLatin1(kMusicPageUrl));
  const QString otherUrl = pageUrl("device/Zerk-730RGB/other.html");
  clientHandler->SetPageKey(otherUrl);
  ViewFixture otherPage(otherUrl);
  ASSERT_TRUE(feedPage.waitForBridge() && otherPage.waitForBridge());
  ASSERT_TRUE(waitForJs(feedPage.page(), "Array.isArray(window.got)"));

  AudioData feed;
  ASSERT_TRUE(feed.setSource(tone));
  feed.playMusic();
  EXPECT_TRUE(feed.isPlaying());
  // The feed ends by itself with the file: not playing, timer stopped.
  ASSERT_TRUE(waitFor([&] { return !feed.isPlaying(); }, 20000));
  EXPECT_FALSE(feed.timerActive());

  // Everything sent has arrived once the page answers a later script; count what came.
  ASSERT_TRUE(waitForJs(feedPage.page(), "got.length > 0"));
  const QJsonArray messages =
      QJsonDocument::fromJson(runJs(feedPage.page(), "JSON.stringify(got)").toString().toUtf8()).array();
  ASSERT_GE(messages.size(), 2);
  int loud = 0, loudest = 0;
  for (const QJsonValue& message : messages) {
    const QJsonArray data = QJsonDocument::fromJson(message.toString().toUtf8()).object().value("data").toArray();
    ASSERT_EQ(data.size(), 257) << message.toString().toStdString();
    int peak = 0;
    for (int k = 1; k < data.size(); ++k)
      if (data[k].toInt() > data[peak].toInt()) peak = k;
    if (data[peak].toInt() < 60) continue;  // the encoder's lead-in silence
    ++loud;
    loudest = std::max(loudest, data[peak].toInt());
    EXPECT_EQ(peak, 16) << message.toString().toStdString();
  }
  EXPECT_GE(loud, 1);
  // Half of full scale is -6 dB: 94 on the 0..100 scale, in windows that hold the tone throughout.
  EXPECT_NEAR(loudest, 94, 1);
  EXPECT_EQ(runJs(otherPage.page(), "got.length").toInt(), 0);
}

TEST_F(MusicFeed, FilesThatDoNotOpenAreRefused) {
  QFile text(dir.path() + "/notes.mp3");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a sound file, only some words\n");
  text.close();
  const QString cases[] = {dir.path() + "/missing.mp3", dir.path() + "/notes.mp3", dir.path(), QString()};
  for (const QString& path : cases) {
    AudioData feed;
    EXPECT_FALSE(feed.setSource(path)) << path.toStdString();
    feed.playMusic();  // nothing to play: the feed ends at its first tick
    EXPECT_TRUE(waitFor([&] { return !feed.timerActive(); }, 60000)) << path.toStdString();
  }
}

// The device settings page's music view, with the program's pages and the real bridge: its button asks
// for the music, the spectrum it then receives shows as bars, and the page speaks the user's language.
TEST_F(MusicFeed, TheSettingsPageShowsTheSpectrumAsBars) {
  const QString tone = makeSound({"tone", dir.path() + "/tone3.mp3", "1000", "3", "32000"});
  ASSERT_FALSE(tone.isEmpty());
  const QString pages = QString::fromLocal8Bit(qgetenv("QS_SOURCE_DIR")) + "/pages";
  for (QDirIterator it(pages, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    writeTemplateFile(QDir(pages).relativeFilePath(path), file.readAll());
  }

  AudioData feed;
  QStringList asked;
  clientHandler->SetPageKey(QString::fromLatin1(kMusicPageUrl));
  ViewFixture settings(QString::fromLatin1(kMusicPageUrl));
  settings.answer = [&](Query& q) {
    const QString name = QJsonDocument::fromJson(q.text.toUtf8()).object().value("FuncName").toString();
    asked << name;
    if (name == "GetDefaultLanguage") ViewFixture::success(q, "zh");
    if (name == "RGBMusicPlay") {
      if (feed.setSource(tone)) {
        feed.playMusic();
        ViewFixture::success(q, "RGBMusicPlay success");
      } else {
        ViewFixture::failure(q, 0, "RGBMusicPlay failed");
      }
    }
  };
  ASSERT_TRUE(settings.loadAndWait(QString::fromLatin1(kMusicPageUrl)));
  ASSERT_TRUE(settings.waitForBridge());
  // At the feed's own address the page is the music view alone.
  ASSERT_TRUE(waitForJs(settings.page(), "document.querySelector('.music-view h3').textContent === '音乐灯效'"));
  EXPECT_TRUE(runJs(settings.page(), "document.body.classList.contains('music-only')").toBool());

  runJs(settings.page(), "document.getElementById('music-play').click()");
  // Harmonic 16 (1 kHz) is the 16th bar, and it stands above all the others.
  const char kToneBar[] = R"((() => {
      const levels = Array.from(document.querySelectorAll('.music-bar'), b => Number(b.dataset.level || 0));
      return levels.length === 32 && levels[15] > 60 && levels.every((v, i) => i === 15 || v < levels[15]);
    })())";
  EXPECT_TRUE(waitForJs(settings.page(), kToneBar, 20000));
  EXPECT_TRUE(waitForJs(settings.page(), "document.getElementById('music-state').textContent === '正在播放：频谱随音乐变化。'"));
  ASSERT_TRUE(waitFor([&] { return !feed.isPlaying(); }, 20000));
  EXPECT_TRUE(waitForJs(settings.page(), "document.getElementById('music-state').textContent === '音乐已结束。'"));
  EXPECT_EQ(asked.count("RGBMusicPlay"), 1);
}

}  // namespace
