#include "app/audio_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "common/app_trace.h"
#include "browser/client_handler.h"
#include "platform/zplay/zplay.h"
#include "qs_build_config.h"

const char kMusicPageUrl[] = "http://" QS_PAGE_HOST "/local/device/Zerk-730RGB/setting.html";

namespace {
constexpr int kIntervalMs = 20;
constexpr int kMaxFftPoints = 2 * (AudioData::kHarmonics - 1);
}  // namespace

AudioData::AudioData(QObject* parent) : QObject(parent), player_(zplay::CreateZPlay()) {
  // A 200 ms device buffer keeps the spectrum close to what is heard; one second decoded ahead.
  player_->SetSettings(zplay::SettingOutputBuffer, 2);
  player_->SetSettings(zplay::SettingDecodeAhead, 1);
  timer_.setInterval(kIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &AudioData::refreshDatas);
}

AudioData::~AudioData() {
  timer_.stop();
  player_->Close();
}

bool AudioData::setSource(const QString& source) {
  // The file-system encoding, so any path the user's folders have opens.
  const QByteArray path = QFile::encodeName(source);
  if (player_->OpenFile(path.constData(), zplay::kFormatAutodetect)) return true;
  qCDebug(appTrace) << "file open failed" << player_->GetError();
  return false;
}

void AudioData::playMusic() {
  player_->Play();
  timer_.start();
  setPlaying(true);
}

void AudioData::stopMusic() {
  player_->Stop();
  timer_.stop();
  setPlaying(false);
}

void AudioData::pauseMusic() {
  player_->Pause();
  timer_.stop();
  setPlaying(false);
}

void AudioData::seekPosition(int ms) {
  player_->Seek(zplay::TimeFormatMilliseconds, unsigned(std::max(0, ms)), zplay::SeekFromBeginning);
}

void AudioData::setPlaying(bool playing) {
  isPlaying_ = playing;
  emit isPlayingChanged();
}

int AudioData::amplitude() const { return *std::max_element(leftAmplitudes_, leftAmplitudes_ + kHarmonics); }

QString AudioData::pcmData() const {
  QJsonArray data;
  for (int value : leftAmplitudes_) data.append(value);
  return QString::fromUtf8(QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Indented));
}

void AudioData::refreshDatas() {
  zplay::PlayerStatus status;
  player_->GetStatus(&status);
  if (!status.playing) {
    // At the end of the file (or with nothing to play) there is nothing more to send: the timer stops
    // until the next play.
    timer_.stop();
    const bool wasPlaying = isPlaying();
    setPlaying(false);
    if (wasPlaying) emit ended();
    return;
  }
  position_ = int(player_->GetPosition());
  emit positionChanged();

  const int points = std::min(player_->GetSettings(zplay::SettingFftPoints), kMaxFftPoints);
  // Phases are left out: nothing reads them, and they would cost most of the analysis.
  const int filled = player_->GetFFTData(points, zplay::FftWindowHann, harmonicNumbers_, harmonicFrequencies_,
                                         leftAmplitudes_, rightAmplitudes_, nullptr, nullptr);
  // A smaller FFT fills fewer harmonics; the rest count as silent.
  for (int* values : {harmonicNumbers_, harmonicFrequencies_, leftAmplitudes_, rightAmplitudes_, leftPhases_, rightPhases_})
    std::fill(values + filled, values + kHarmonics, 0);
  emit amplitudeChanged();
  emit pcmDataChanged();

  if (clientHandler) clientHandler->SendRGBMusicData(pcmData(), QString::fromLatin1(kMusicPageUrl));
}
