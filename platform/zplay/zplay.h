#pragma once
// The audio player with spectrum analysis: opens a sound file (decoded by libsndfile, MP3 included),
// plays it on the default sound device through Qt Multimedia, or on a silent output that keeps time
// with the clock where there is no sound device, and reports the spectrum of what is playing now.
//
// Rules for callers: call one player from one thread. The player decodes on a thread of its own;
// destroying it (or Close) stops and joins it. The sound device is fed from the calling thread's event
// loop; a thread without one plays on the silent output.

#include <memory>

namespace zplay {

// OpenFile's format: find the format from the file's content.
constexpr int kFormatAutodetect = 1000;

// Settings (SetSettings / GetSettings).
enum Setting {
  SettingFftPoints = 1,     // FFT point count of GetFFTData: a power of two, 32..16384 (512 at start)
  SettingOutputBuffer = 2,  // the sound device's buffer, in 100 ms units (1..10; 2 at start)
  SettingDecodeAhead = 4,   // decoded audio kept ready ahead of the output, in seconds (1..10; 1 at start)
};

// FFT windows of GetFFTData.
enum FftWindow { FftWindowRectangular = 1, FftWindowHann = 7 };

// Seek: positions in milliseconds, counted from the start of the file.
enum TimeFormat { TimeFormatMilliseconds = 1 };
enum SeekMethod { SeekFromBeginning = 1 };

struct StreamInfo {
  int sampleRate = 0;
  int channels = 0;
  unsigned lengthMs = 0;
};

struct PlayerStatus {
  bool playing = false;  // started and neither paused, stopped nor at the end
  bool paused = false;
  bool ended = false;  // everything decoded has been played
};

class ZPlay {
 public:
  ZPlay();
  ~ZPlay();
  ZPlay(const ZPlay&) = delete;
  ZPlay& operator=(const ZPlay&) = delete;

  // 1 when the value was taken, 0 for an unknown setting or a value out of range.
  int SetSettings(int setting, int value);
  int GetSettings(int setting) const;

  // Opens path (in the file-system encoding); an earlier file is stopped and closed. 1 on success,
  // 0 when the file cannot be opened or decoded (GetError says why).
  int OpenFile(const char* path, int format);
  void Close();
  int Play();   // from the current position; 0 without an open file
  int Pause();
  int Resume();
  int Stop();   // back to the start
  int Seek(int timeFormat, unsigned position, int method);

  void GetStreamInfo(StreamInfo* info) const;
  void GetStatus(PlayerStatus* status) const;
  unsigned GetPosition() const;  // milliseconds played

  // Spectrum of the last `points` frames played (zero-padded at the start), one entry per harmonic
  // 0..points/2, so every array must hold points/2 + 1 ints. Amplitudes are in decibels above -100 dB
  // of full scale, 0..100 (a full-scale sine gives 100 in its harmonic; silence gives 0); phases in
  // degrees, -180..180; frequencies in Hz. Returns the harmonic count, or 0 when points is not a
  // power of two in 32..16384 or no file is open. Any array may be null.
  int GetFFTData(int points, int window, int* harmonicNumber, int* harmonicFreq, int* leftAmplitude,
                 int* rightAmplitude, int* leftPhase, int* rightPhase);

  const char* GetError() const;

  // The kind of output in use (for tests and traces): "none", "device" or "silent".
  const char* OutputKind() const;

  struct Impl;  // defined in zplay.cpp only

 private:
  std::unique_ptr<Impl> d;
};

// The player factory.
ZPlay* CreateZPlay();

}  // namespace zplay
