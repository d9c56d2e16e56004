// Writes the program's sound files, made of our own tones so nothing recorded or downloaded ships:
//   qs_make_sound online <file>                 two rising notes (connected)
//   qs_make_sound alert <file>                  three short beeps
//   qs_make_sound ttd <file>                    a short piece with a beat, for music-driven lighting
//   qs_make_sound tone <file> <hz> <seconds> <rate>   one sine tone at half of full scale
// The format follows the extension: ".wav" is 16-bit PCM, ".mp3" is MPEG layer III.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Note {
  double start, length, hz, level;
};

// Plucked-sounding notes: a quick attack and an exponential fade.
void addNote(std::vector<float>& out, int rate, const Note& n) {
  const size_t first = size_t(n.start * rate);
  const size_t count = size_t(n.length * rate);
  for (size_t i = 0; i < count && first + i < out.size(); ++i) {
    const double t = double(i) / rate;
    const double attack = std::min(1.0, t / 0.005);
    const double fade = std::exp(-3.0 * t / n.length);
    out[first + i] += float(n.level * attack * fade *
                            (std::sin(2 * kPi * n.hz * t) + 0.3 * std::sin(4 * kPi * n.hz * t)));
  }
}

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

std::vector<float> online(int rate) {
  std::vector<float> out(size_t(rate * 0.6));
  addNote(out, rate, {0.00, 0.25, midiHz(76), 0.35});
  addNote(out, rate, {0.15, 0.45, midiHz(83), 0.35});
  return out;
}

std::vector<float> alert(int rate) {
  std::vector<float> out(size_t(rate * 0.8));
  for (int i = 0; i < 3; ++i) addNote(out, rate, {0.22 * i, 0.16, 1320.0, 0.4});
  return out;
}

// Eight bars of a bass line, chords and a kick, about 8 s at 120 beats a minute.
std::vector<float> piece(int rate) {
  const double beat = 0.5;
  std::vector<float> out(size_t(rate * beat * 4 * 4 + rate));
  const int roots[4] = {45, 41, 48, 43};  // A, F, C, G
  for (int bar = 0; bar < 4; ++bar) {
    const int root = roots[bar];
    for (int b = 0; b < 4; ++b) {
      const double t = (bar * 4 + b) * beat;
      // Kick: a falling low sine.
      const size_t first = size_t(t * rate);
      for (size_t i = 0; i < size_t(0.15 * rate) && first + i < out.size(); ++i) {
        const double s = double(i) / rate;
        out[first + i] += float(0.5 * std::exp(-s / 0.04) * std::sin(2 * kPi * (50 + 90 * std::exp(-s / 0.02)) * s));
      }
      addNote(out, rate, {t, beat, midiHz(root + (b % 2 ? 12 : 0)), 0.18});
      addNote(out, rate, {t + beat / 2, beat / 2, midiHz(root + 24 + (b == 3 ? 7 : 4)), 0.1});
    }
    for (int k : {0, 4, 7}) addNote(out, rate, {bar * 4 * beat, 4 * beat, midiHz(root + 24 + k), 0.06});
  }
  return out;
}

std::vector<float> tone(int rate, double hz, double seconds) {
  std::vector<float> out(size_t(rate * seconds));
  for (size_t i = 0; i < out.size(); ++i) out[i] = float(0.5 * std::sin(2 * kPi * hz * double(i) / rate));
  return out;
}

bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int usage() {
  std::fprintf(stderr, "usage: qs_make_sound online|alert|ttd <file>\n"
                       "       qs_make_sound tone <file> <hz> <seconds> <rate>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string kind = argv[1];
  const std::string path = argv[2];
  int rate = 44100;
  std::vector<float> mono;
  if (kind == "online") {
    mono = online(rate);
  } else if (kind == "alert") {
    mono = alert(rate);
  } else if (kind == "ttd") {
    mono = piece(rate);
  } else if (kind == "tone" && argc == 6) {
    rate = std::atoi(argv[5]);
    const double hz = std::atof(argv[3]), seconds = std::atof(argv[4]);
    if (rate < 8000 || rate > 192000 || hz <= 0 || seconds <= 0 || seconds > 600) return usage();
    mono = tone(rate, hz, seconds);
  } else {
    return usage();
  }
  for (float& s : mono) s = std::max(-1.0f, std::min(1.0f, s));

  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  if (endsWith(path, ".wav"))
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  else if (endsWith(path, ".mp3"))
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  else
    return usage();
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "qs_make_sound: %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 1;
  }
  std::vector<float> frames(mono.size() * 2);
  for (size_t i = 0; i < mono.size(); ++i) frames[2 * i] = frames[2 * i + 1] = mono[i];
  const sf_count_t written = sf_writef_float(file, frames.data(), sf_count_t(mono.size()));
  sf_close(file);
  if (written != sf_count_t(mono.size())) {
    std::fprintf(stderr, "qs_make_sound: %s: short write\n", path.c_str());
    return 1;
  }
  return 0;
}
