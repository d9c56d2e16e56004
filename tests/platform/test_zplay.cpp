// The audio player over generated sound files on the silent output: files that do not open, settings
// and FFT sizes out of range, the spectrum of a tone, and threads joined when the player goes.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <memory>

#include "platform/zplay/zplay.h"

namespace {

// /proc/self/task has one entry per thread of this process on Linux.
int threadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

class Player : public ::testing::Test {
 protected:
  // Set once before any player is made; the spectrum test checks that OutputKind reports it.
  static void SetUpTestSuite() { qputenv("QS_ZPLAY_OUTPUT", "silent"); }
  // Generates a 1000 Hz tone of the given length at 32000 Hz with the QS_MAKE_SOUND tool, e.g.
  // tone(0.5) writes tone0.5.mp3 and later calls reuse it. Returns an empty string if the tool
  // fails or runs past 30 s.
  QString tone(double seconds) {
    const QString path = dir.path() + QString("/tone%1.mp3").arg(seconds);
    if (QFile::exists(path)) return path;
    QProcess maker;
    maker.start(QString::fromLocal8Bit(qgetenv("QS_MAKE_SOUND")),
                {"tone", path, "1000", QString::number(seconds), "32000"});
    return maker.waitForFinished(30000) && maker.exitCode() == 0 ? path : QString();
  }
  // Waits (bounded) until the silent output has played at least ms milliseconds.
  static bool playedFor(zplay::ZPlay& p, unsigned ms) {
    // Polls up to 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && p.GetPosition() < ms; ++i) QThread::msleep(10);
    return p.GetPosition() >= ms;
  }
  QTemporaryDir dir;
};

TEST_F(Player, FilesThatDoNotOpenAreRefused) {
  QFile words(dir.path() + "/words.mp3");
  ASSERT_TRUE(words.open(QIODevice::WriteOnly));
  words.write("only words, no sound\n");
  words.close();
  // A missing file, text behind an mp3 name, a directory and an empty path: each must fail to open
  // and leave an error text.
  const QByteArray cases[] = {dir.path().toUtf8() + "/missing.wav", dir.path().toUtf8() + "/words.mp3",
                              dir.path().toUtf8(), QByteArray("")};
  for (const QByteArray& path : cases) {
    zplay::ZPlay player;
    EXPECT_EQ(player.OpenFile(path.constData(), zplay::kFormatAutodetect), 0) << path.constData();
    EXPECT_STRNE(player.GetError(), "") << path.constData();
    // Play on a player with nothing open fails and leaves it stopped.
    EXPECT_EQ(player.Play(), 0);
    zplay::PlayerStatus status;
    player.GetStatus(&status);
    EXPECT_FALSE(status.playing);
  }
  zplay::ZPlay player;
  EXPECT_EQ(player.OpenFile(nullptr, zplay::kFormatAutodetect), 0);
  EXPECT_EQ(player.OpenFile(tone(0.5).toUtf8().constData(), 7), 0);  // only detection by content
}

TEST_F(Player, SettingsAndFftSizesOutOfRangeAreRefused) {
  zplay::ZPlay player;
  struct Row {
    int setting, value, taken;
  };
  // FFT sizes are taken only as powers of two from 32 to 16384, so 16, 32768, 1000 and -512 are
  // refused; an output buffer of 0, a decode-ahead of 11 and the unknown setting 99 are refused
  // too.
  const Row rows[] = {
      {zplay::SettingFftPoints, 1024, 1}, {zplay::SettingFftPoints, 32, 1},       {zplay::SettingFftPoints, 16384, 1},
      {zplay::SettingFftPoints, 16, 0},   {zplay::SettingFftPoints, 32768, 0},    {zplay::SettingFftPoints, 1000, 0},
      {zplay::SettingFftPoints, -512, 0}, {zplay::SettingOutputBuffer, 0, 0},     {zplay::SettingOutputBuffer, 10, 1},
      {zplay::SettingDecodeAhead, 11, 0}, {zplay::SettingDecodeAhead, 1, 1},      {99, 1, 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(player.SetSettings(row.setting, row.value), row.taken) << row.setting << " " << row.value;

  // 513 = 512 / 2 + 1 bins, the most a 512-point request fills.
  int levels[513] = {};
  EXPECT_EQ(player.GetFFTData(512, zplay::FftWindowHann, nullptr, nullptr, levels, nullptr, nullptr, nullptr), 0)
      << "no file open";
  ASSERT_EQ(player.OpenFile(tone(0.5).toUtf8().constData(), zplay::kFormatAutodetect), 1);
  // Sizes below 32, above 16384, not powers of two or negative are refused even with a file open.
  for (int points : {0, 3, 16, 31, 500, 32768, -512})
    EXPECT_EQ(player.GetFFTData(points, zplay::FftWindowHann, nullptr, nullptr, levels, nullptr, nullptr, nullptr), 0)
        << points;
}

TEST_F(Player, TheSpectrumOfAToneHasItsPeakInItsHarmonic) {
  zplay::ZPlay player;
  ASSERT_EQ(player.OpenFile(tone(2).toUtf8().constData(), zplay::kFormatAutodetect), 1);
  zplay::StreamInfo info;
  player.GetStreamInfo(&info);
  EXPECT_EQ(info.sampleRate, 32000);
  EXPECT_EQ(info.channels, 2);
  ASSERT_EQ(player.Play(), 1);
  EXPECT_STREQ(player.OutputKind(), "silent");
  // Waits for at least 600 ms of played sound before analysing it.
  ASSERT_TRUE(playedFor(player, 600));
  ASSERT_EQ(player.Pause(), 1);  // the spectrum holds still while paused
  // 32 kHz: 1 kHz is harmonic 16 of 512 points, 32 of 1024.
  for (int points : {512, 1024}) {
    // Each array holds points / 2 + 1 bins, the count GetFFTData returns.
    std::vector<int> number(size_t(points / 2 + 1)), freq(number.size()), left(number.size()), right(number.size());
    ASSERT_EQ(player.GetFFTData(points, zplay::FftWindowHann, number.data(), freq.data(), left.data(), right.data(),
                                nullptr, nullptr),
              points / 2 + 1);
    // Bins are 32000 / points Hz apart, so 1000 Hz falls in bin points / 32: 16 for 512 points, 32
    // for 1024.
    const int peak = int(std::max_element(left.begin(), left.end()) - left.begin());
    EXPECT_EQ(peak, points / 32) << points;
    EXPECT_EQ(freq[size_t(peak)], 1000);
    EXPECT_EQ(number[size_t(peak)], peak);
    EXPECT_NEAR(left[size_t(peak)], 94, 1);  // half of full scale: -6 dB
    EXPECT_EQ(left, right);
    // From bin points / 8 up, i.e. 4000 Hz and above, every level must stay under 40.
    EXPECT_LT(*std::max_element(left.begin() + points / 8, left.end()), 40) << "far from the tone";
  }
  zplay::PlayerStatus status;
  player.GetStatus(&status);
  EXPECT_TRUE(status.paused);
  EXPECT_FALSE(status.playing);

  // Seeking past the end of the 2 s tone leaves the position at most 2100 ms; Stop then returns it
  // to 0.
  ASSERT_EQ(player.Seek(zplay::TimeFormatMilliseconds, 60000, zplay::SeekFromBeginning), 1);  // past the end
  EXPECT_LE(player.GetPosition(), 2100u);
  ASSERT_EQ(player.Stop(), 1);
  EXPECT_EQ(player.GetPosition(), 0u);
}

TEST_F(Player, PlaysToTheEndAndAgain) {
  zplay::ZPlay player;
  ASSERT_EQ(player.OpenFile(tone(0.3).toUtf8().constData(), zplay::kFormatAutodetect), 1);
  // The second round checks that Play after the end starts over; each round waits up to 5 s for
  // ended and expects at least the tone's 300 ms played.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(player.Play(), 1);
    zplay::PlayerStatus status;
    for (int i = 0; i < 500; ++i) {
      player.GetStatus(&status);
      if (status.ended) break;
      QThread::msleep(10);
    }
    EXPECT_TRUE(status.ended) << round;
    EXPECT_FALSE(status.playing) << round;
    EXPECT_GE(player.GetPosition(), 300u) << round;
  }
}

TEST_F(Player, ThreadsAreJoinedWhenThePlayerGoes) {
  const QString path = tone(2);
  ASSERT_FALSE(path.isEmpty());
  const int before = threadCount();
  {
    // CreateZPlay's result is owned by the unique_ptr, so leaving the block destroys the player
    // while it is still playing.
    auto player = std::unique_ptr<zplay::ZPlay>(zplay::CreateZPlay());
    ASSERT_EQ(player->OpenFile(path.toUtf8().constData(), zplay::kFormatAutodetect), 1);
    ASSERT_EQ(player->Play(), 1);
    EXPECT_GT(threadCount(), before);  // the decoder
    ASSERT_TRUE(playedFor(*player, 50));
  }  // destroyed while playing
  // Back to the earlier count means every thread the player started was joined in its destruction.
  EXPECT_EQ(threadCount(), before);
}

}  // namespace
