// MSU-1 registers, the pack's configuration and the folder auto-detection.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/switches.h"
#include "snes/apu/apu_sync.h"
#include "snes/cpu_bus.h"
#include "snes/msu1/msu1_internal.h"

namespace msu1_detail {
Msu1State g_msu1;
}

using namespace msu1_detail;

namespace {

// Detection tracks at most 16 distinct names; names found after that are ignored.
constexpr int kDetectCandidates = 16;
constexpr uint8_t kStatusRevision = 0x01;
constexpr uint8_t kStatusAudioError = 0x08;
constexpr uint8_t kStatusPlaying = 0x10;
constexpr uint8_t kStatusRepeat = 0x20;

// An override, even an empty one (which turns MSU-1 off), takes precedence over the process
// switch.
std::string g_pack_override;
bool g_pack_overridden = false;

// Register accesses hold the APU audio lock, the same lock msu1_mix_dsp_output takes around the
// mixer.
struct LockScope {
  LockScope() { apu_audio_lock(); }
  ~LockScope() { apu_audio_unlock(); }
};

// The match is case-insensitive and covers the whole word: "ON" matches, "onx" does not.
bool is_rom_word(const char* v) {
  static const char* const kWords[] = {"1", "on", "auto", "true"};
  for (const char* w : kWords) {
    size_t i = 0;
    while (w[i] && tolower(static_cast<unsigned char>(v[i])) == w[i]) i++;
    if (!w[i] && !v[i]) return true;
  }
  return false;
}

// "<name>-<digits>.pcm" (extension in any case): the length of <name>, or -1.
int track_name_prefix(const std::string& file) {
  // For "game-12.pcm" the digits run back to the '-' at index 4, so the result is 4, the length of
  // "game". Seven characters, as in "a-1.pcm", is the shortest name accepted.
  size_t n = file.size();
  if (n < 7) return -1;
  std::string ext = file.substr(n - 4);
  for (char& ch : ext) ch = char(tolower(static_cast<unsigned char>(ch)));
  if (ext != ".pcm") return -1;
  size_t d = n - 4;
  if (!isdigit(static_cast<unsigned char>(file[d - 1]))) return -1;
  while (d > 0 && isdigit(static_cast<unsigned char>(file[d - 1]))) d--;
  if (d == 0 || file[d - 1] != '-') return -1;
  return int(d - 1);
}

void auto_detect(const char* folder) {
  std::string dir = folder;
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  std::string names[kDetectCandidates];
  int counts[kDetectCandidates] = {};
  int used = 0;
  std::error_code ec;
  // With the error_code form, an unreadable folder ends the loop without throwing.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string file = it->path().filename().string();
    int prefix = track_name_prefix(file);
    if (prefix < 0) continue;
    std::string name = file.substr(0, size_t(prefix));
    int i = 0;
    while (i < used && names[i] != name) i++;
    if (i == used) {
      if (used == kDetectCandidates) continue;
      names[used++] = name;
    }
    counts[i]++;
  }
  // With no track files found, the base stays the folder path itself.
  if (!used) return;
  // Directory order decides ties; sorting the candidates first makes the
  // result the same on every file system.
  int best = 0;
  for (int i = 1; i < used; i++)
    if (counts[i] > counts[best] || (counts[i] == counts[best] && names[i] < names[best])) best = i;
  std::string base = dir + "/" + names[best];
  // The base is cut to kMsu1BaseMax characters.
  snprintf(g_msu1.base, sizeof g_msu1.base, "%.*s", int(kMsu1BaseMax), base.c_str());
  printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", g_msu1.base, counts[best]);
}

bool open_data() {
  if (g_msu1.data_file) return true;
  // A failed open is remembered, so later reads do not retry until msu1_configure clears the flag.
  if (g_msu1.data_open_failed) return false;
  std::string path = std::string(g_msu1.base) + ".msu";
  g_msu1.data_file = platform_is_readable_file(path.c_str()) ? fopen(path.c_str(), "rb") : nullptr;
  if (!g_msu1.data_file) g_msu1.data_open_failed = true;
  return g_msu1.data_file != nullptr;
}

uint8_t read_data_byte() {
  if (!open_data()) return 0;
  int ch = fgetc(g_msu1.data_file);
  // At the end of the file, or with no file, the read returns 0 and the position stays.
  if (ch == EOF) return 0;
  g_msu1.data_position++;
  return uint8_t(ch);
}

void seek_data() {
  // The four seek bytes form a little-endian offset: 00 10 00 00 gives 4096. The file moves only
  // on the $2003 write.
  g_msu1.data_position = uint64_t(g_msu1.seek[0]) | uint64_t(g_msu1.seek[1]) << 8 | uint64_t(g_msu1.seek[2]) << 16 |
                         uint64_t(g_msu1.seek[3]) << 24;
  if (open_data()) fseek(g_msu1.data_file, long(g_msu1.data_position), SEEK_SET);
}

uint8_t read_port(uint16_t address) { return msu1_read(address); }
void write_port(uint16_t address, uint8_t value) { msu1_write(address, value); }
const MsuPorts kPorts = {read_port, write_port};

}  // namespace

namespace msu1_detail {

void close_track() {
  if (g_msu1.track_file) fclose(g_msu1.track_file);
  g_msu1.track_file = nullptr;
}

bool open_track(uint16_t track) {
  Msu1State& m = g_msu1;
  close_track();
  // Loop point and positions are cleared first, so a failed open leaves them at zero.
  m.track_data_start = 0;
  m.loop_point = 0;
  m.track_position = 0;
  char path[kMsu1BaseMax + 16];
  int n = snprintf(path, sizeof path, "%s-%u.pcm", m.base, unsigned(track));
  // A path too long for the buffer fails like a missing file.
  if (n < 0 || size_t(n) >= sizeof path || !platform_is_readable_file(path)) return false;
  m.track_file = fopen(path, "rb");
  if (!m.track_file) return false;
  uint8_t head[8];
  // A file led by "MSU1" gives a little-endian loop point and audio from byte 8; any other file is
  // raw audio from byte 0.
  if (fread(head, 1, 8, m.track_file) == 8 && memcmp(head, "MSU1", 4) == 0) {
    m.loop_point = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
    m.track_data_start = 8;
  }
  m.track_position = m.track_data_start;
  fseek(m.track_file, long(m.track_position), SEEK_SET);
  return true;
}

// The bus gets the ports only while a base is known, so an inactive device answers nothing.
void install_ports() { g_msu_ports = msu1_active() ? &kPorts : nullptr; }

}  // namespace msu1_detail

void msu1_set_pack(const char* value) {
  g_pack_overridden = value != nullptr;
  g_pack_override = value ? value : "";
}

void msu1_shutdown() {
  close_track();
  if (g_msu1.data_file) fclose(g_msu1.data_file);
  g_msu1.data_file = nullptr;
}

void msu1_configure() {
  msu1_shutdown();
  Msu1State& m = g_msu1;
  m.enabled = m.awaiting_rom = m.base_known = false;
  m.base[0] = 0;
  m.data_open_failed = false;
  m.data_position = 0;
  memset(m.seek, 0, sizeof m.seek);
  m.track = 0;
  m.track_data_start = m.loop_point = 0;
  m.track_position = 0;
  m.playing = m.repeat = m.audio_error = false;
  m.volume = 255;
  m.position = 0;
  m.carried = 0;
  const char* value = g_pack_overridden ? g_pack_override.c_str() : process_switches().msu1;
  if (value && *value) {
    m.enabled = true;
    if (is_rom_word(value)) {
      m.awaiting_rom = true;
      printf("[MSU-1] enabled: base='%s'\n", "(awaiting ROM path)");
    } else {
      snprintf(m.base, sizeof m.base, "%s", value);
      m.base_known = true;
      FileAttributes attrs;
      // A folder is replaced by the most common track-name base found in it.
      if (platform_file_attributes(m.base, &attrs) && attrs.is_directory) auto_detect(m.base);
      printf("[MSU-1] enabled: base='%s'\n", m.base);
    }
    fflush(stdout);
  }
  install_ports();
}

void msu1_set_rom_path(const char* rom_path) {
  Msu1State& m = g_msu1;
  if (!m.enabled || !m.awaiting_rom || !rom_path) return;
  size_t len = strlen(rom_path);
  // The extension is dropped only when the last dot follows the last '/' or '\': "roms/game.sfc"
  // gives "roms/game", while "my.dir/game" stays whole.
  const char* dot = strrchr(rom_path, '.');
  const char* slash = strrchr(rom_path, '/');
  const char* back = strrchr(rom_path, '\\');
  if (back && (!slash || back > slash)) slash = back;
  if (dot && (!slash || dot > slash)) len = size_t(dot - rom_path);
  if (len > kMsu1BaseMax) len = kMsu1BaseMax;
  memcpy(m.base, rom_path, len);
  m.base[len] = 0;
  m.base_known = true;
  m.awaiting_rom = false;
  install_ports();
}

bool msu1_active() { return g_msu1.enabled && g_msu1.base_known; }
const char* msu1_base() { return g_msu1.base; }

uint8_t msu1_read(uint16_t address) {
  LockScope lock;
  const Msu1State& m = g_msu1;
  static const char kId[] = "S-MSU1";
  // Only the low three bits choose the register: 0 is status, 1 the next data byte, 2-7 the
  // characters of the ID string.
  switch (address & 7) {
    case 0:
      return uint8_t(kStatusRevision | (m.audio_error ? kStatusAudioError : 0) | (m.playing ? kStatusPlaying : 0) |
                     (m.repeat ? kStatusRepeat : 0));
    case 1: return read_data_byte();
    default: return uint8_t(kId[(address & 7) - 2]);
  }
}

void msu1_write(uint16_t address, uint8_t value) {
  LockScope lock;
  Msu1State& m = g_msu1;
  switch (address & 7) {
    case 0:
    case 1:
    // Registers 0-2 only store their seek bytes.
    case 2: m.seek[address & 7] = value; break;
    case 3:
      m.seek[3] = value;
      seek_data();
      break;
    case 4: m.track = uint16_t((m.track & 0xFF00) | value); break;
    case 5:
      // Writing the high track byte stops playback, clears the error and the resampler, and opens
      // the track; a failed open sets the audio error.
      m.track = uint16_t((m.track & 0x00FF) | value << 8);
      m.playing = false;
      m.audio_error = false;
      m.position = 0;
      m.carried = 0;
      if (!open_track(m.track)) m.audio_error = true;
      break;
    case 6: m.volume = value; break;
    case 7:
      m.repeat = (value & 2) != 0;
      // Bit 0 starts playback only with an open track and no audio error; bit 1 sets repeat.
      m.playing = (value & 1) && m.track_file && !m.audio_error;
      break;
  }
}
