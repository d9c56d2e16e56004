#include "platform/zplay/zplay.h"

#include "common/shared_library.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QIODevice>
#include <QThread>
#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zplay {

namespace {

constexpr int kMinFftPoints = 32;
constexpr int kMaxFftPoints = 16384;
// Frames kept of what was played: the largest FFT plus what the sound device may still hold.
constexpr size_t kHistoryFrames = 65536;
constexpr size_t kDecodeChunkFrames = 2048;
constexpr double kPi = 3.14159265358979323846;
constexpr std::chrono::milliseconds kDeviceStall{1000};

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Loaded on first use: the start page does not need them, and every library linked is mapped before main.
struct AudioLibs {
  decltype(&sf_open) sfOpen = nullptr;
  decltype(&sf_readf_float) sfReadfFloat = nullptr;
  decltype(&sf_seek) sfSeek = nullptr;
  decltype(&sf_close) sfClose = nullptr;
  decltype(&sf_strerror) sfStrerror = nullptr;
  decltype(&fftw_alloc_real) fftwAllocReal = nullptr;
  decltype(&fftw_alloc_complex) fftwAllocComplex = nullptr;
  decltype(&fftw_plan_dft_r2c_1d) fftwPlanR2c = nullptr;
  decltype(&fftw_execute) fftwExecute = nullptr;
  std::string error;  // which library or function is missing; empty when all are there
};

const AudioLibs& audioLibs() {
  static const AudioLibs libs = [] {
    AudioLibs l;
    static SharedLibrary sndfile("libsndfile.so.1");
    static SharedLibrary fftw("libfftw3.so.3");
    const bool found = sndfile.resolve("sf_open", l.sfOpen) && sndfile.resolve("sf_readf_float", l.sfReadfFloat) &&
                       sndfile.resolve("sf_seek", l.sfSeek) && sndfile.resolve("sf_close", l.sfClose) &&
                       sndfile.resolve("sf_strerror", l.sfStrerror) && fftw.resolve("fftw_alloc_real", l.fftwAllocReal) &&
                       fftw.resolve("fftw_alloc_complex", l.fftwAllocComplex) &&
                       fftw.resolve("fftw_plan_dft_r2c_1d", l.fftwPlanR2c) && fftw.resolve("fftw_execute", l.fftwExecute);
    if (!found) l.error = !sndfile.ok() ? sndfile.error() : fftw.error();
    return l;
  }();
  return libs;
}

// FFTW plans are made once per size; planning is not thread-safe, so it goes under one lock.
struct FftPlan {
  int points = 0;
  double* in = nullptr;
  fftw_complex* out = nullptr;
  fftw_plan plan = nullptr;
};

std::mutex& planLock() {
  static std::mutex lock;
  return lock;
}

FftPlan* planFor(int points) {
  static std::map<int, FftPlan>* plans = new std::map<int, FftPlan>();  // lives for the process
  std::lock_guard<std::mutex> lock(planLock());
  FftPlan& p = (*plans)[points];
  if (!p.plan) {
    const AudioLibs& lib = audioLibs();  // loaded already: a player plans only with a file open
    p.points = points;
    p.in = lib.fftwAllocReal(size_t(points));
    p.out = lib.fftwAllocComplex(size_t(points / 2 + 1));
    p.plan = lib.fftwPlanR2c(points, p.in, p.out, FFTW_ESTIMATE);
  }
  return &p;
}

}  // namespace

class PullDevice;

struct ZPlay::Impl {
  // Settings.
  int fftPoints = 512;
  int outputBuffer = 2;
  int decodeAhead = 1;

  // The open file; the decoder thread reads it while playing, the caller's thread only with the
  // decoder stopped.
  SNDFILE* file = nullptr;
  SF_INFO info{};
  std::string error;

  // Shared between the caller, the decoder and the output, under `lock`.
  mutable std::mutex lock;
  std::condition_variable changed;
  std::vector<float> ring;  // decoded stereo frames waiting for the output
  size_t ringHead = 0, ringFrames = 0, ringCapacity = 0;
  bool decodeDone = false;
  bool stopDecoder = false;
  // The silent output keeps time with the clock: what is due since the start is taken whenever the
  // player is asked about its state, so no thread wakes for it.
  bool silent = false;
  std::chrono::steady_clock::time_point clockStart;
  uint64_t clockStartFrame = 0;
  std::vector<float> historyLeft, historyRight;  // what was played, as a ring
  size_t historyEnd = 0;
  uint64_t framesPlayed = 0;
  // The frame being heard, as of the device's last read (it holds what it read before); between reads
  // the device plays on with the clock.
  bool deviceAnchored = false;
  uint64_t deviceAnchorFrame = 0;
  std::chrono::steady_clock::time_point deviceAnchorTime;
  bool playing = false, paused = false, ended = false;

  std::thread decoder;
  QAudioOutput* device = nullptr;  // on the caller's thread
  PullDevice* deviceSource = nullptr;
  const char* outputKind = "none";
  std::vector<double> windowWeights;  // of GetFFTData, for windowPoints and windowType
  int windowPoints = 0, windowType = 0;

  ~Impl() { closeFile(); }

  void startDecoder();
  void haltDecoder();
  void decodeLoop();
  size_t consume(float* interleaved, size_t frames, bool padWithSilence);
  void startOutput();
  void haltOutput();
  void advanceClock();
  bool startDevice();
  void stopDevice();
  void closeFile();
  void rewindTo(uint64_t frame);
  uint64_t heardFrame() const;  // under lock
};

// Feeds the sound device from the decoded frames.
class PullDevice : public QIODevice {
 public:
  explicit PullDevice(ZPlay::Impl* player) : player_(player) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxlen) override {
    const size_t frames = size_t(maxlen / 4);
    scratch_.resize(frames * 2);
    const size_t got = player_->consume(scratch_.data(), frames, true);
    auto* out = reinterpret_cast<qint16*>(data);
    for (size_t i = 0; i < got * 2; ++i)
      out[i] = qint16(std::lround(std::max(-1.0f, std::min(1.0f, scratch_[i])) * 32767.0f));
    if (QAudioOutput* device = qobject_cast<QAudioOutput*>(parent())) {
      std::lock_guard<std::mutex> lock(player_->lock);
      const uint64_t held = uint64_t(std::max(0, device->bufferSize() - device->bytesFree()) / 4) + got;
      player_->deviceAnchored = true;
      player_->deviceAnchorFrame = player_->framesPlayed - std::min(player_->framesPlayed, held);
      player_->deviceAnchorTime = std::chrono::steady_clock::now();
    }
    return qint64(got * 4);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  ZPlay::Impl* player_;
  std::vector<float> scratch_;
};

void ZPlay::Impl::startDecoder() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopDecoder = false;
  }
  decoder = std::thread([this] { decodeLoop(); });
}

void ZPlay::Impl::haltDecoder() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopDecoder = true;
  }
  changed.notify_all();
  if (decoder.joinable()) decoder.join();
}

void ZPlay::Impl::decodeLoop() {
  const int channels = info.channels;
  std::vector<float> chunk(kDecodeChunkFrames * size_t(channels));
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock);
      // Refill in bursts: wait until half the ring is free, then decode until it is full.
      if (ringFrames + kDecodeChunkFrames > ringCapacity)
        changed.wait(guard, [this] { return stopDecoder || ringFrames <= ringCapacity / 2; });
      if (stopDecoder) return;
    }
    const sf_count_t got = audioLibs().sfReadfFloat(file, chunk.data(), sf_count_t(kDecodeChunkFrames));
    std::lock_guard<std::mutex> guard(lock);
    if (got <= 0) {
      decodeDone = true;
      changed.notify_all();
      return;
    }
    for (sf_count_t i = 0; i < got; ++i) {
      const float* frame = &chunk[size_t(i) * size_t(channels)];
      const size_t slot = (ringHead + ringFrames) % ringCapacity;
      ring[slot * 2] = frame[0];
      ring[slot * 2 + 1] = channels > 1 ? frame[1] : frame[0];
      ++ringFrames;
    }
    changed.notify_all();
  }
}

// Takes up to `frames` decoded frames for the output (into `interleaved` when given) and records them
// as played. Before the end, a short supply is padded with silence when asked (the device must not
// starve); at the end the player stops by itself.
size_t ZPlay::Impl::consume(float* interleaved, size_t frames, bool padWithSilence) {
  std::lock_guard<std::mutex> guard(lock);
  if (!playing) return 0;
  const size_t take = std::min(frames, ringFrames);
  for (size_t i = 0; i < take; ++i) {
    const float l = ring[ringHead * 2], r = ring[ringHead * 2 + 1];
    ringHead = (ringHead + 1) % ringCapacity;
    if (interleaved) {
      interleaved[i * 2] = l;
      interleaved[i * 2 + 1] = r;
    }
    historyLeft[historyEnd] = l;
    historyRight[historyEnd] = r;
    historyEnd = (historyEnd + 1) % kHistoryFrames;
  }
  const bool wasAboveHalf = ringFrames > ringCapacity / 2;
  ringFrames -= take;
  framesPlayed += take;
  if (wasAboveHalf && ringFrames <= ringCapacity / 2) changed.notify_all();
  if (ringFrames == 0 && decodeDone) {
    playing = false;
    ended = true;
    return take;
  }
  if (take < frames && padWithSilence && interleaved) {
    std::fill(interleaved + take * 2, interleaved + frames * 2, 0.0f);
    return frames;
  }
  return take;
}

void ZPlay::Impl::advanceClock() {
  uint64_t due = 0;
  if (device) {
    // A sound device that stops asking for sound (a server gone, a sink that hangs) would hold the
    // music still: the silent output takes over from what was heard.
    bool stalled = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      stalled = playing && std::chrono::steady_clock::now() - deviceAnchorTime > kDeviceStall;
    }
    if (!stalled) return;
    stopDevice();
    outputKind = "silent";
    std::lock_guard<std::mutex> guard(lock);
    silent = true;
    clockStart = std::chrono::steady_clock::now();
    clockStartFrame = framesPlayed;
    deviceAnchored = false;
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!silent || !playing) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
    const uint64_t target = clockStartFrame + uint64_t(elapsed * info.samplerate);
    if (target <= framesPlayed) return;
    due = target - framesPlayed;
  }
  // Frames the decoder has not caught up with yet are taken at a later call.
  consume(nullptr, size_t(due), false);
}

bool ZPlay::Impl::startDevice() {
  const char* forced = std::getenv("QS_ZPLAY_OUTPUT");
  if (forced && std::strcmp(forced, "silent") == 0) return false;
  const QAudioDeviceInfo deviceInfo = QAudioDeviceInfo::defaultOutputDevice();
  if (deviceInfo.isNull()) return false;
  QAudioFormat format;
  format.setSampleRate(info.samplerate);
  format.setChannelCount(2);
  format.setSampleSize(16);
  format.setCodec("audio/pcm");
  format.setByteOrder(QAudioFormat::LittleEndian);
  format.setSampleType(QAudioFormat::SignedInt);
  if (!deviceInfo.isFormatSupported(format)) return false;

  // The device is fed on the caller's thread, from its event loop (Qt's sound outputs keep time
  // there); a thread without one gets the silent output.
  if (!QThread::currentThread()->eventDispatcher()) return false;
  device = new QAudioOutput(deviceInfo, format);
  device->setBufferSize(info.samplerate * 4 * outputBuffer / 10);
  deviceSource = new PullDevice(this);
  deviceSource->setParent(device);
  deviceSource->open(QIODevice::ReadOnly);
  {
    std::lock_guard<std::mutex> guard(lock);
    deviceAnchored = false;
    deviceAnchorTime = std::chrono::steady_clock::now();
  }
  device->start(deviceSource);
  const bool started = device->error() == QAudio::NoError && device->state() != QAudio::StoppedState;
  if (!started) stopDevice();
  return started;
}

void ZPlay::Impl::startOutput() {
  if (startDevice()) {
    outputKind = "device";
    return;
  }
  outputKind = "silent";
  std::lock_guard<std::mutex> guard(lock);
  silent = true;
  clockStart = std::chrono::steady_clock::now();
  clockStartFrame = framesPlayed;
}

void ZPlay::Impl::haltOutput() {
  advanceClock();
  {
    std::lock_guard<std::mutex> guard(lock);
    silent = false;
  }
  stopDevice();
}

// Stops and deletes the sound device output.
void ZPlay::Impl::stopDevice() {
  if (!device) return;
  device->stop();
  delete device;  // and its source
  device = nullptr;
  deviceSource = nullptr;
}

uint64_t ZPlay::Impl::heardFrame() const {
  if (!device || !deviceAnchored) return framesPlayed;
  if (!playing) return deviceAnchorFrame;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - deviceAnchorTime).count();
  return std::min(framesPlayed, deviceAnchorFrame + uint64_t(elapsed * info.samplerate));
}

void ZPlay::Impl::rewindTo(uint64_t frame) {
  if (file) audioLibs().sfSeek(file, sf_count_t(frame), SEEK_SET);
  std::lock_guard<std::mutex> guard(lock);
  ringHead = ringFrames = 0;
  decodeDone = false;
  ended = false;
  framesPlayed = frame;
  historyEnd = 0;
  deviceAnchored = false;
  std::fill(historyLeft.begin(), historyLeft.end(), 0.0f);
  std::fill(historyRight.begin(), historyRight.end(), 0.0f);
}

void ZPlay::Impl::closeFile() {
  {
    std::lock_guard<std::mutex> guard(lock);
    playing = paused = false;
  }
  haltOutput();
  haltDecoder();
  if (file) audioLibs().sfClose(file);
  file = nullptr;
  info = SF_INFO{};
  outputKind = "none";
}

ZPlay::ZPlay() : d(std::make_unique<Impl>()) {
  d->historyLeft.assign(kHistoryFrames, 0.0f);
  d->historyRight.assign(kHistoryFrames, 0.0f);
}

ZPlay::~ZPlay() = default;

ZPlay* CreateZPlay() { return new ZPlay(); }

int ZPlay::SetSettings(int setting, int value) {
  switch (setting) {
    case SettingFftPoints:
      if (!isPowerOfTwo(value) || value < kMinFftPoints || value > kMaxFftPoints) return 0;
      d->fftPoints = value;
      return 1;
    case SettingOutputBuffer:
      if (value < 1 || value > 10) return 0;
      d->outputBuffer = value;
      return 1;
    case SettingDecodeAhead:
      if (value < 1 || value > 10) return 0;
      d->decodeAhead = value;
      return 1;
    default:
      return 0;
  }
}

int ZPlay::GetSettings(int setting) const {
  switch (setting) {
    case SettingFftPoints: return d->fftPoints;
    case SettingOutputBuffer: return d->outputBuffer;
    case SettingDecodeAhead: return d->decodeAhead;
    default: return 0;
  }
}

int ZPlay::OpenFile(const char* path, int format) {
  Close();
  if (!path || format != kFormatAutodetect) {
    d->error = "unsupported format";
    return 0;
  }
  const AudioLibs& lib = audioLibs();
  if (!lib.error.empty()) {
    d->error = lib.error;
    return 0;
  }
  SF_INFO info{};
  SNDFILE* file = lib.sfOpen(path, SFM_READ, &info);
  if (!file) {
    d->error = lib.sfStrerror(nullptr);
    return 0;
  }
  if (info.channels < 1 || info.samplerate < 1000 || info.samplerate > 384000) {
    lib.sfClose(file);
    d->error = "unsupported stream";
    return 0;
  }
  d->file = file;
  d->info = info;
  d->error.clear();
  std::lock_guard<std::mutex> guard(d->lock);
  d->ringCapacity = size_t(info.samplerate) * size_t(d->decodeAhead) + kDecodeChunkFrames;
  d->ring.assign(d->ringCapacity * 2, 0.0f);
  d->ringHead = d->ringFrames = 0;
  d->decodeDone = false;
  d->ended = false;
  d->framesPlayed = 0;
  d->historyEnd = 0;
  std::fill(d->historyLeft.begin(), d->historyLeft.end(), 0.0f);
  std::fill(d->historyRight.begin(), d->historyRight.end(), 0.0f);
  return 1;
}

void ZPlay::Close() { d->closeFile(); }

int ZPlay::Play() {
  if (!d->file) return 0;
  {
    std::lock_guard<std::mutex> guard(d->lock);
    if (d->playing) return 1;
  }
  d->haltOutput();
  bool restart = false;
  {
    std::lock_guard<std::mutex> guard(d->lock);
    restart = d->ended;
  }
  if (restart) {  // played to the end: play again from the start
    d->haltDecoder();
    d->rewindTo(0);
  }
  if (!d->decoder.joinable()) d->startDecoder();
  {
    std::lock_guard<std::mutex> guard(d->lock);
    d->playing = true;
    d->paused = false;
  }
  d->startOutput();
  return 1;
}

int ZPlay::Pause() {
  if (!d->file) return 0;
  {
    std::lock_guard<std::mutex> guard(d->lock);
    if (!d->playing) return 1;
    d->playing = false;
    d->paused = true;
  }
  d->haltOutput();
  return 1;
}

int ZPlay::Resume() {
  {
    std::lock_guard<std::mutex> guard(d->lock);
    if (!d->paused) return 0;
  }
  return Play();
}

int ZPlay::Stop() {
  if (!d->file) return 0;
  {
    std::lock_guard<std::mutex> guard(d->lock);
    d->playing = d->paused = false;
  }
  d->haltOutput();
  d->haltDecoder();
  d->rewindTo(0);
  return 1;
}

int ZPlay::Seek(int timeFormat, unsigned position, int method) {
  if (!d->file || timeFormat != TimeFormatMilliseconds || method != SeekFromBeginning) return 0;
  bool wasPlaying = false;
  {
    std::lock_guard<std::mutex> guard(d->lock);
    wasPlaying = d->playing;
    d->playing = false;
  }
  d->haltOutput();
  d->haltDecoder();
  const uint64_t frame = std::min<uint64_t>(uint64_t(position) * uint64_t(d->info.samplerate) / 1000,
                                            uint64_t(std::max<sf_count_t>(0, d->info.frames)));
  d->rewindTo(frame);
  if (wasPlaying) Play();
  return 1;
}

void ZPlay::GetStreamInfo(StreamInfo* info) const {
  if (!info) return;
  info->sampleRate = d->info.samplerate;
  info->channels = d->info.channels;
  info->lengthMs = d->info.samplerate > 0 ? unsigned(d->info.frames * 1000 / d->info.samplerate) : 0;
}

void ZPlay::GetStatus(PlayerStatus* status) const {
  if (!status) return;
  d->advanceClock();
  std::lock_guard<std::mutex> guard(d->lock);
  status->playing = d->playing;
  status->paused = d->paused;
  status->ended = d->ended;
}

unsigned ZPlay::GetPosition() const {
  d->advanceClock();
  std::lock_guard<std::mutex> guard(d->lock);
  if (d->info.samplerate <= 0) return 0;
  const uint64_t heard = d->heardFrame();
  return unsigned(heard * 1000 / uint64_t(d->info.samplerate));
}

int ZPlay::GetFFTData(int points, int window, int* harmonicNumber, int* harmonicFreq, int* leftAmplitude,
                      int* rightAmplitude, int* leftPhase, int* rightPhase) {
  if (!d->file || !isPowerOfTwo(points) || points < kMinFftPoints || points > kMaxFftPoints) return 0;
  d->advanceClock();
  const size_t n = size_t(points);
  std::vector<float> left(n), right(n);
  {
    std::lock_guard<std::mutex> guard(d->lock);
    // The frames being heard now: the newest ones less what the sound device still holds.
    const size_t lag = size_t(std::min<uint64_t>(d->framesPlayed - d->heardFrame(), kHistoryFrames - n));
    const size_t end = (d->historyEnd + kHistoryFrames - lag) % kHistoryFrames;
    for (size_t i = 0; i < n; ++i) {
      const size_t slot = (end + kHistoryFrames - n + i) % kHistoryFrames;
      left[i] = d->historyLeft[slot];
      right[i] = d->historyRight[slot];
    }
  }
  // The window's weights are kept between calls (the same size and window every 20 ms).
  std::vector<double>& weights = d->windowWeights;
  if (d->windowPoints != points || d->windowType != window) {
    weights.assign(n, 1.0);
    if (window != FftWindowRectangular)
      for (size_t i = 0; i < n; ++i) weights[i] = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n));
    d->windowPoints = points;
    d->windowType = window;
  }
  double weightSum = 0;
  for (double w : weights) weightSum += w;

  const int harmonics = points / 2 + 1;
  FftPlan* plan = planFor(points);
  auto analyse = [&](const std::vector<float>& samples, int* amplitude, int* phase) {
    if (!amplitude && !phase) return;
    for (size_t i = 0; i < n; ++i) plan->in[i] = samples[i] * weights[i];
    audioLibs().fftwExecute(plan->plan);
    for (int k = 0; k < harmonics; ++k) {
      const double re = plan->out[k][0], im = plan->out[k][1];
      // A sine of amplitude A in harmonic k gives |X| = A * sum(w) / 2 (A * sum(w) at 0 and n/2).
      const double scale = (k == 0 || k == harmonics - 1) ? weightSum : weightSum / 2;
      const double magnitude = std::sqrt(re * re + im * im) / scale;
      const double db = magnitude > 0 ? 20 * std::log10(magnitude) : -200;
      if (amplitude) amplitude[k] = int(std::lround(std::max(0.0, std::min(100.0, db + 100))));
      if (phase) phase[k] = int(std::lround(std::atan2(im, re) * 180 / kPi));
    }
  };
  {
    // One plan's buffers are shared by every player using that size.
    std::lock_guard<std::mutex> lock(planLock());
    analyse(left, leftAmplitude, leftPhase);
    analyse(right, rightAmplitude, rightPhase);
  }
  for (int k = 0; k < harmonics; ++k) {
    if (harmonicNumber) harmonicNumber[k] = k;
    if (harmonicFreq) harmonicFreq[k] = int(int64_t(k) * d->info.samplerate / points);
  }
  return harmonics;
}

const char* ZPlay::GetError() const { return d->error.c_str(); }

const char* ZPlay::OutputKind() const { return d->outputKind; }

}  // namespace zplay
