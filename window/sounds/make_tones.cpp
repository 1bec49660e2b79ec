// Writes the window's two sounds, our own tones, as 16-bit mono WAV files:
//   alarm.wav  a two-note call (880 Hz, then 660 Hz) with a pause, looped
//              by the window until the operator acknowledges the stop
//   tone.wav   one short 1 kHz beep for a countdown that starts
// Build and run once, from the top folder:
//   g++ -std=c++20 -O2 -o build/make_tones window/sounds/make_tones.cpp
//   build/make_tones window/sounds
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kRateHz = 16000;
constexpr double kPi = 3.14159265358979323846;

struct Note {
  double hz;  // 0: silence
  double seconds;
};

// Each note fades in and out over 5 ms so it starts and ends without a click.
std::vector<std::int16_t> render(const std::vector<Note>& notes, double volume) {
  std::vector<std::int16_t> out;
  for (const Note& n : notes) {
    const int count = static_cast<int>(n.seconds * kRateHz);
    const int fade = kRateHz / 200;
    for (int i = 0; i < count; ++i) {
      double v = 0;
      if (n.hz > 0) {
        const double edge = std::min({1.0, double(i) / fade, double(count - 1 - i) / fade});
        v = volume * edge * std::sin(2 * kPi * n.hz * i / kRateHz);
      }
      out.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
    }
  }
  return out;
}

void put(std::ofstream& f, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool write_wav(const std::string& path, const std::vector<std::int16_t>& samples) {
  std::ofstream f(path, std::ios::binary);
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  f.write("RIFF", 4);
  put(f, 36 + data, 4);
  f.write("WAVEfmt ", 8);
  put(f, 16, 4);           // format chunk size
  put(f, 1, 2);            // PCM
  put(f, 1, 2);            // mono
  put(f, kRateHz, 4);      // sample rate
  put(f, kRateHz * 2, 4);  // bytes per second
  put(f, 2, 2);            // block align
  put(f, 16, 2);           // bits per sample
  f.write("data", 4);
  put(f, data, 4);
  for (std::int16_t s : samples) put(f, static_cast<std::uint16_t>(s), 2);
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  const bool ok = write_wav(dir + "/alarm.wav",
                            render({{880, 0.25}, {0, 0.05}, {660, 0.25}, {0, 0.35}}, 0.8)) &&
                  write_wav(dir + "/tone.wav", render({{1000, 0.12}}, 0.6));
  if (!ok) std::cerr << "cannot write the sounds into " << dir << "\n";
  return ok ? 0 : 1;
}
