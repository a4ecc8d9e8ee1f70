// talvor-dspout: turns a TALVOR_DSPOUT dump (raw little-endian 16-bit stereo
// at the S-DSP's 32040 Hz) into a WAV file to listen to and a spectrogram PNG
// to look at, and prints the levels.
//
//   talvor-dspout dump.raw [out.wav] [out.png]
//
// Without the output names the WAV and PNG are written next to the dump.

#include <cmath>
#include <numbers>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/png_write.h"
#include "platform/le_bytes.h"

namespace {

constexpr uint32_t kRate = 32040;
// The bin width is 32040 / 512, about 62.6 Hz.
constexpr int kWindow = 512;        // FFT length: 62.6 Hz bins
constexpr int kBins = kWindow / 2;  // picture height
// The hop starts at kMinHop and doubles until there are no more than this many columns.
constexpr int kMaxColumns = 4096;   // longer dumps use a longer hop
constexpr int kMinHop = 128;
constexpr double kFloorDb = -96.0;  // shown as black

struct Stereo {
  std::vector<int16_t> l, r;
};

// Each 4-byte frame holds the left then the right sample, low byte first.
bool read_dump(const char* path, Stereo* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "talvor-dspout: cannot open %s\n", path);
    return false;
  }
  uint8_t buf[4096 * 4];
  size_t n;
  size_t stray = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // A read of 4099 bytes gives 1024 frames and 3 stray bytes.
    size_t frames = n / 4;
    stray = n % 4;
    for (size_t i = 0; i < frames; i++) {
      out->l.push_back(int16_t(buf[4 * i] | buf[4 * i + 1] << 8));
      out->r.push_back(int16_t(buf[4 * i + 2] | buf[4 * i + 3] << 8));
    }
    if (stray) break;  // only the last read may end in the middle of a frame
  }
  std::fclose(f);
  if (stray) std::fprintf(stderr, "talvor-dspout: ignoring %zu trailing byte(s) of a partial frame\n", stray);
  return true;
}

// Grows the vector by two bytes, then the global-namespace writer fills them at its end; put32
// does the same with four.
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.resize(v.size() + 2);
  ::put16(v.data() + v.size() - 2, uint16_t(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  v.resize(v.size() + 4);
  ::put32(v.data() + v.size() - 4, x);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "talvor-dspout: cannot write %s\n", path.c_str());
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even when fwrite failed, and either failure makes the result false.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "talvor-dspout: write error on %s\n", path.c_str());
  return ok;
}

// Builds the 44-byte PCM WAV header: the RIFF size is 36 plus the data size, the byte rate is
// 32040 * 4 = 128160, and each block is 4 bytes.
bool write_wav(const std::string& path, const Stereo& s) {
  uint32_t frames = uint32_t(s.l.size());
  uint32_t data = frames * 4;
  std::vector<uint8_t> v;
  v.reserve(44 + data);
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  put32(v, 36 + data);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(v, 16);
  put16(v, 1);  // PCM
  put16(v, 2);
  put32(v, kRate);
  put32(v, kRate * 4);
  put16(v, 4);
  put16(v, 16);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  put32(v, data);
  for (uint32_t i = 0; i < frames; i++) {
    put16(v, uint16_t(s.l[i]));
    put16(v, uint16_t(s.r[i]));
  }
  return write_file(path, v);
}

// An in-place iterative radix-2 FFT; the length must be a power of two (here kWindow, 512).
void fft(std::vector<std::complex<double>>& a) {
  size_t n = a.size();
  // Bit-reversal reordering: j is kept as the bit-reversed i, and each pair is swapped once, when
  // i < j.
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Butterflies over blocks of size 2, 4, up to n, with the twiddle factor advanced by w_len each
  // step.
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = -2 * std::numbers::pi / double(len);
    std::complex<double> w_len(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; k++) {
        std::complex<double> u = a[i + k], t = w * a[i + k + len / 2];
        a[i + k] = u + t;
        a[i + k + len / 2] = u - t;
        w *= w_len;
      }
    }
  }
}

// Black through blue, red and yellow to white.
void heat(double t, uint8_t rgb[3]) {
  static const double stops[5][3] = {{0, 0, 0}, {0.1, 0.1, 0.6}, {0.8, 0.1, 0.2}, {1, 0.85, 0.1}, {1, 1, 1}};
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  // The four segments between the five stops each cover a quarter of t: t = 0.6 gives x = 2.4, i =
  // 2, f = 0.4, 40% of the way from red to yellow.
  double x = t * 4;
  int i = int(x);
  // Clamping i keeps t = 1 on the last segment with f = 1, not indexing past the stops.
  if (i > 3) i = 3;
  double f = x - i;
  for (int c = 0; c < 3; c++) rgb[c] = uint8_t(std::lround(255 * (stops[i][c] + (stops[i + 1][c] - stops[i][c]) * f)));
}

// Time runs left to right, frequency bottom (0 Hz) to top (16020 Hz); the
// channels are averaged. Level in dB below full scale, -96 dB and under black.
bool write_spectrogram(const std::string& path, const Stereo& s) {
  size_t frames = s.l.size();
  size_t hop = kMinHop;
  while (frames / hop > size_t(kMaxColumns)) hop *= 2;
  // A dump shorter than one window still gives one column, zero-padded.
  int columns = int(frames < size_t(kWindow) ? 1 : (frames - kWindow) / hop + 1);
  std::vector<double> window(kWindow);
  double gain = 0;
  for (int i = 0; i < kWindow; i++) {
    // Hann window; its sum, about 255.5, is the gain that scales the reference level.
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kWindow - 1));
    gain += window[i];
  }
  // A sine of amplitude A puts about A * gain / 2 into its peak bin, so a full-scale sine reads
  // near 0 dB.
  double full_scale = 32768.0 * gain / 2;  // a full-scale sine's peak bin
  std::vector<uint8_t> rgb(size_t(columns) * kBins * 3);
  std::vector<std::complex<double>> a(kWindow);
  for (int c = 0; c < columns; c++) {
    size_t start = size_t(c) * hop;
    for (int i = 0; i < kWindow; i++) {
      size_t k = start + size_t(i);
      double v = k < frames ? (double(s.l[k]) + double(s.r[k])) / 2 : 0;
      a[i] = v * window[i];
    }
    fft(a);
    // Only the first half of the bins is drawn; for real input the upper half mirrors it.
    for (int b = 0; b < kBins; b++) {
      double mag = std::abs(a[b]) / full_scale;
      double db = mag > 0 ? 20 * std::log10(mag) : kFloorDb;
      // Row 0 is the top of the picture, so bin 0 lands on the bottom row.
      int y = kBins - 1 - b;
      // 0 dB maps to 1 (white), -48 dB to 0.5, -96 dB and below to 0 or less, which heat clamps to
      // black.
      heat(1 - db / kFloorDb, &rgb[(size_t(y) * columns + c) * 3]);
    }
  }
  return png_write_rgb(path.c_str(), columns, kBins, rgb.data());
}

void print_levels(const Stereo& s) {
  size_t frames = s.l.size();
  const std::vector<int16_t>* ch[2] = {&s.l, &s.r};
  std::printf("%zu frames, %.3f s at %u Hz\n", frames, double(frames) / kRate, kRate);
  for (int c = 0; c < 2; c++) {
    int peak = 0;
    double sum = 0;
    size_t clipped = 0;
    for (int16_t v : *ch[c]) {
      // Widening to int lets -32768 become 32768 without overflowing int16_t.
      int a = v < 0 ? -int(v) : v;
      peak = a > peak ? a : peak;
      sum += double(v) * v;
      clipped += (v == 32767 || v == -32768);
    }
    double rms = frames ? std::sqrt(sum / double(frames)) : 0;
    // Levels are relative to 32768: a peak of 16384 reads about -6.0 dBFS, and silence reads minus
    // infinity.
    auto dbfs = [](double x) { return x > 0 ? 20 * std::log10(x / 32768.0) : -INFINITY; };
    std::printf("%s: peak %d (%.1f dBFS), rms %.1f (%.1f dBFS), %zu clipped\n", c ? "right" : "left", peak,
                dbfs(peak), rms, dbfs(rms), clipped);
  }
}

// Only a dot after the last slash counts as an extension: "a/dump.raw" becomes "a/dump.wav",
// "dir.v2/dump" becomes "dir.v2/dump.wav".
std::string with_extension(const std::string& path, const char* ext) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot) + ext;
  return path + ext;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: talvor-dspout dump.raw [out.wav] [out.png]\n");
    return 2;
  }
  Stereo s;
  if (!read_dump(argv[1], &s)) return 1;
  // Rejecting an empty dump means the writers below always get at least one frame.
  if (s.l.empty()) {
    std::fprintf(stderr, "talvor-dspout: %s holds no samples\n", argv[1]);
    return 1;
  }
  std::string wav = argc > 2 ? argv[2] : with_extension(argv[1], ".wav");
  std::string png = argc > 3 ? argv[3] : with_extension(argv[1], ".png");
  print_levels(s);
  // The WAV is written first; if it fails, the spectrogram is not attempted.
  if (!write_wav(wav, s) || !write_spectrogram(png, s)) return 1;
  std::printf("wrote %s and %s\n", wav.c_str(), png.c_str());
  return 0;
}
