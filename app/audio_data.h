#pragma once
// The music spectrum feed: plays one sound file and, every 20 ms while it plays, sends the spectrum of
// what is heard to the device page at kMusicPageUrl as "OnRGBMusicData". It stops sending (and its
// timer stops) when the file has played to its end.

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace zplay {
class ZPlay;
}

// The one page that receives the feed: the lighting view of the device settings page.
extern const char kMusicPageUrl[];

class AudioData : public QObject {
  Q_OBJECT
  Q_PROPERTY(int amplitude READ amplitude NOTIFY amplitudeChanged)
  Q_PROPERTY(int position READ position NOTIFY positionChanged)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
  Q_PROPERTY(QString pcmData READ pcmData NOTIFY pcmDataChanged)

 public:
  // Harmonics of the spectrum: the FFT's point count is kept within 2 * (kHarmonics - 1).
  static constexpr int kHarmonics = 257;

  explicit AudioData(QObject* parent = nullptr);
  ~AudioData() override;  // stops the player and joins its threads

  // Opens the file; false (and the trace "file open failed ...") when it cannot be opened or decoded.
  Q_INVOKABLE bool setSource(const QString& source);
  Q_INVOKABLE void playMusic();
  Q_INVOKABLE void stopMusic();
  Q_INVOKABLE void pauseMusic();
  Q_INVOKABLE void seekPosition(int ms);

  int amplitude() const;
  int position() const { return position_; }
  bool isPlaying() const { return isPlaying_; }
  // The spectrum message text: {"data": [257 left amplitudes]}, indented.
  QString pcmData() const;
  bool timerActive() const { return timer_.isActive(); }

 signals:
  void amplitudeChanged();
  void positionChanged();
  void isPlayingChanged();
  // The piece played to its end (not paused or stopped).
  void ended();
  void pcmDataChanged();

 public slots:
  void refreshDatas();

 private:
  void setPlaying(bool playing);

  std::unique_ptr<zplay::ZPlay> player_;
  QTimer timer_;
  int harmonicNumbers_[kHarmonics] = {};
  int harmonicFrequencies_[kHarmonics] = {};
  int leftAmplitudes_[kHarmonics] = {};
  int rightAmplitudes_[kHarmonics] = {};
  int leftPhases_[kHarmonics] = {};
  int rightPhases_[kHarmonics] = {};
  int position_ = 0;
  bool isPlaying_ = false;
};
