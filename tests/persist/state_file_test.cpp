// State files and the loader's refusals: a failed or killed save leaves the
// previous file loadable, and a damaged, foreign or malformed state is
// refused before anything of the running game changes.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>
#include <zlib.h>

#include "persist/save_state.h"
#include "persist/state_writer.h"
#include "runtime/frame_driver.h"
#include "runtime/runtime_state.h"
#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/cart/cart.h"
#include "snes/ppu/ppu_state.h"
#include "snes/snes_state.h"
#include "snes/state_stream.h"
#include "snes/title_hooks.h"
#include "tests/persist/state_run.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace state_run;

const TitleHooks kPlain = {.short_name = "state-test", .run_frame = run_frame, .draw_frame = draw_frame};

const char* other_identity() { return "another-title"; }
const char* our_identity() { return "state-test"; }
const TitleHooks kWithIdentity = {
    .short_name = "state-test", .run_frame = run_frame, .draw_frame = draw_frame, .state_identity = our_identity};
const TitleHooks kOtherIdentity = {
    .short_name = "state-test", .run_frame = run_frame, .draw_frame = draw_frame, .state_identity = other_identity};

// Payload offsets of this build's layout (no battery RAM, no coprocessor).
constexpr size_t kDmaAt = 8 + kCpuImageSize + 65576 + 33664 + 15;
constexpr size_t kPpuAt = kDmaAt + 222;
constexpr size_t kCartAt = kPpuAt + 66664;
constexpr size_t kCoprocHeader = 8;  // engine kind and block size; 0 and 0 on these boards

Bytes read_all(const std::string& path) { return testsupport::read_file(path); }
void write_all(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Wraps a payload the way state files are, under the given identity.
Bytes envelope(const Bytes& payload, const char* id) {
  Bytes out(48 + payload.size() + 4, 0);
  memcpy(out.data(), "RSGUARD\x01", 8);
  state_put64(out.data() + 8, payload.size());
  memcpy(out.data() + 16, id, strlen(id));
  memcpy(out.data() + 48, payload.data(), payload.size());
  state_put32(out.data() + 48 + payload.size(), uint32_t(crc32(0, out.data(), uInt(48 + payload.size()))));
  return out;
}
Bytes payload_of(const Bytes& file) { return Bytes(file.begin() + 48, file.end() - 4); }

class StateFile : public testing::Test {
 protected:
  void SetUp() override {
    cwd_ = fs::current_path();
    dir_ = testsupport::temp_dir("state-file");
    fs::current_path(dir_);
    Bytes image = testsupport::read_file(testsupport::rom_path("frame_nmi.sfc"));
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(runtime_fresh_console(image.data(), image.size(), &kPlain));
    screen_.attach();
    run(&screen_, 0, 10, [](int) { return 0u; }, nullptr);
  }
  void TearDown() override {
    state_set_file_write(nullptr);
    g_title_hooks = &kPlain;
    fs::current_path(cwd_);
  }
  // The whole console as a state, to compare before and after a refusal.
  Bytes console() { return serialize(); }

  fs::path cwd_;
  std::string dir_;
  Screen screen_;
};

TEST_F(StateFile, SaveAndLoadRoundTripsThroughTheEnvelope) {
  ASSERT_TRUE(save_state_to_file("a.sav"));
  Bytes file = read_all("a.sav");
  ASSERT_GT(file.size(), 52u);
  EXPECT_EQ(memcmp(file.data(), "RSGUARD\x01", 8), 0);
  EXPECT_EQ(state_get64(file.data() + 8), file.size() - 52);
  EXPECT_EQ(memcmp(file.data() + 48, "SLTR", 4), 0);
  EXPECT_FALSE(fs::exists("a.sav.tmp"));
  Bytes before = console();
  g_ram[0x100] ^= 0xFF;
  uint32_t loads = state_load_count();
  ASSERT_TRUE(load_state_from_file("a.sav"));
  EXPECT_EQ(console(), before);
  EXPECT_EQ(state_load_count(), loads + 1);
}

// Every block boundary and a few points inside the file: the write stops
// there, the save fails and the previous file still loads.
size_t g_fail_at = 0;
size_t g_written = 0;
size_t failing_write(const void* data, size_t size, FILE* f) {
  size_t room = g_fail_at > g_written ? g_fail_at - g_written : 0;
  size_t n = fwrite(data, 1, size < room ? size : room, f);
  g_written += n;
  return n;
}

TEST_F(StateFile, AWriteThatFailsAtAnyOffsetLeavesThePreviousFileLoadable) {
  ASSERT_TRUE(save_state_to_file("slot.sav"));
  Bytes previous = read_all("slot.sav");
  Bytes previous_console = console();
  const size_t size = previous.size();
  const size_t offsets[] = {0, 1, 8, 47, 48, 65535, 65536, 65537, size / 2, size - 4, size - 1};
  for (size_t at : offsets) {
    SCOPED_TRACE("write fails at byte " + std::to_string(at) + " of " + std::to_string(size));
    g_ram[0x200] = uint8_t(at);  // the new state differs from the file
    g_fail_at = at;
    g_written = 0;
    state_set_file_write(failing_write);
    EXPECT_FALSE(save_state_to_file("slot.sav"));
    state_set_file_write(nullptr);
    EXPECT_EQ(read_all("slot.sav"), previous);
    EXPECT_FALSE(fs::exists("slot.sav.tmp"));
    ASSERT_TRUE(load_state_from_file("slot.sav"));
    EXPECT_EQ(console(), previous_console);
  }
}

// Slot saves leave the disk to the writer thread: what reads or writes the
// file afterwards sees the saves in the order they were made, and a write
// that fails there is reported and keeps the previous file.
TEST_F(StateFile, QueuedSavesReachTheDiskInOrderBeforeAnythingReadsThem) {
  ASSERT_TRUE(save_state_to_file_later("q.sav"));
  Bytes first = console();
  ASSERT_TRUE(load_state_from_file("q.sav")) << "a load right after a queued save";
  EXPECT_EQ(console(), first);

  g_ram[0x300] ^= 0x5A;
  ASSERT_TRUE(save_state_to_file_later("q.sav"));
  g_ram[0x300] ^= 0xA5;
  Bytes last = console();
  ASSERT_TRUE(save_state_to_file("q.sav")) << "a direct save after a queued one of the same file";
  for (int i = 0; i < kStateWriterQueue + 2; i++) {
    g_ram[0x301] = uint8_t(i);
    ASSERT_TRUE(save_state_to_file_later("r.sav"));
  }
  Bytes newest = console();
  g_ram[0x301] = 0xEE;
  ASSERT_TRUE(load_state_from_file("q.sav"));
  EXPECT_EQ(console(), last);
  ASSERT_TRUE(load_state_from_file("r.sav"));
  EXPECT_EQ(console(), newest);
  EXPECT_EQ(state_writer_pending(), 0);
  EXPECT_FALSE(state_writer_take_failure(nullptr, 0));
}

TEST_F(StateFile, AQueuedWriteThatFailsIsReportedAndKeepsThePreviousFile) {
  ASSERT_TRUE(save_state_to_file("slot.sav"));
  Bytes previous = read_all("slot.sav");
  g_ram[0x200] ^= 0xFF;
  g_fail_at = 70000;
  g_written = 0;
  state_set_file_write(failing_write);
  EXPECT_TRUE(save_state_to_file_later("slot.sav")) << "the state was taken";
  state_writer_wait();
  state_set_file_write(nullptr);
  char path[64] = {};
  ASSERT_TRUE(state_writer_take_failure(path, sizeof path));
  EXPECT_STREQ(path, "slot.sav");
  EXPECT_FALSE(state_writer_take_failure(path, sizeof path)) << "each failure is told once";
  EXPECT_EQ(read_all("slot.sav"), previous);
  EXPECT_FALSE(fs::exists("slot.sav.tmp"));
}

#ifndef _WIN32  // the writer is a forked child killed mid-write
// The child stops in the middle of its write and is killed there for real.
int g_signal_fd = -1;
size_t stalling_write(const void* data, size_t size, FILE* f) {
  size_t n = fwrite(data, 1, size, f);
  fflush(f);
  char c = 1;
  if (write(g_signal_fd, &c, 1) != 1) _exit(3);
  pause();
  return n;
}

TEST_F(StateFile, AProcessKilledWhileSavingLeavesThePreviousFileLoadable) {
  ASSERT_TRUE(save_state_to_file("slot.sav"));
  Bytes previous = read_all("slot.sav");
  Bytes previous_console = console();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    g_signal_fd = fds[1];
    memset(g_ram, 0x5A, 0x1000);
    state_set_file_write(stalling_write);
    save_state_to_file("slot.sav");
    _exit(2);  // not reached: the parent kills us mid-write
  }
  close(fds[1]);
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1) << "the child never started writing";
  ASSERT_TRUE(fs::exists("slot.sav.tmp")) << "the child should be half-way through its temporary file";
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(read_all("slot.sav"), previous);
  g_ram[0x300] ^= 0xFF;
  ASSERT_TRUE(load_state_from_file("slot.sav"));
  EXPECT_EQ(console(), previous_console);
  ASSERT_TRUE(save_state_to_file("slot.sav")) << "a left-over temporary file must not block the next save";
}
#endif

TEST_F(StateFile, DamagedForeignAndMalformedFilesAreRefusedAndTheGameIsUntouched) {
  ASSERT_TRUE(save_state_to_file("good.sav"));
  const Bytes good = read_all("good.sav");
  const Bytes payload = payload_of(good);
  const std::string id = state_file_identity();

  auto with_version = [&](uint32_t v) {
    Bytes p = payload;
    state_put32(p.data() + 4, v);
    return envelope(p, id.c_str());
  };
  auto flipped = [&](size_t at) {
    Bytes f = good;
    f[at] ^= 0x10;
    return f;
  };
  Bytes shifted_ppu = payload;  // one extra byte before the PPU block
  shifted_ppu.insert(shifted_ppu.begin() + kPpuAt, 0);
  Bytes dsp1_magic = payload;
  memcpy(dsp1_magic.data(), "SLP1", 4);

  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"empty file", {}},
      {"truncated in the envelope", Bytes(good.begin(), good.begin() + 40)},
      {"truncated in the payload", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"bit flipped in work RAM", flipped(48 + kCartAt + kCoprocHeader + 96 + 5000)},
      {"bit flipped in the CRC", flipped(good.size() - 1)},
      {"bit flipped in the length", flipped(9)},
      {"another game's identity", envelope(payload, "0123456789abcdef0123456789abcde")},
      {"a bare payload", payload},
      {"version 12", with_version(12)},
      {"version 5", with_version(5)},
      {"version 0", with_version(0)},
      {"PPU tag one byte off", envelope(shifted_ppu, id.c_str())},
      {"DSP-1 state on a board without one", envelope(dsp1_magic, id.c_str())},
      {"payload cut before its timing tail", envelope(Bytes(payload.begin(), payload.end() - 100), id.c_str())},
  };
  Bytes before = console();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_all("bad.sav", c.file);
    EXPECT_FALSE(load_state_from_file("bad.sav"));
    EXPECT_EQ(console(), before);
  }
}

TEST_F(StateFile, TheTitlesIdentityGuardsInMemoryStates) {
  g_title_hooks = &kWithIdentity;
  Bytes wrapped = serialize();
  ASSERT_GT(wrapped.size(), 52u);
  EXPECT_EQ(memcmp(wrapped.data() + 16, "state-test", 10), 0);
  Bytes before = console();
  Bytes bare = payload_of(wrapped);
  Bytes flipped = wrapped;
  flipped[48 + 200] ^= 1;
  EXPECT_FALSE(apply_state(bare.data(), bare.size())) << "a bare state under an identity";
  EXPECT_FALSE(apply_state(flipped.data(), flipped.size())) << "one payload byte flipped";
  g_title_hooks = &kOtherIdentity;
  EXPECT_FALSE(apply_state(wrapped.data(), wrapped.size())) << "another identity";
  g_title_hooks = &kWithIdentity;
  EXPECT_EQ(console(), before);
  EXPECT_TRUE(apply_state(wrapped.data(), wrapped.size()));
}

// Older files: fields their version lacks are absent from the stream and
// read as the version table says.
TEST_F(StateFile, OlderVersionsAndTheEarlierDmaFormLoad) {
  g_title_hooks = &kPlain;
  Bytes current = serialize();
  const size_t sram = g_cart.sram_size;
  const size_t reg_at = kCartAt + sram + kCoprocHeader;
  const size_t wram_at = reg_at + 96;
  const size_t pads_at = wram_at + kWramSize + 4;
  const size_t tail_at = pads_at + 7 + 58 + 1;
  ASSERT_EQ(memcmp(current.data() + tail_at, "RBRS", 4), 0) << "layout offsets of this test are stale";

  // Version 6: no joypad fields, no port block, no nmi_flag; no timing tail.
  Bytes v6(current.begin(), current.begin() + pads_at);
  v6.erase(v6.begin() + kCartAt + sram, v6.begin() + reg_at);  // no coprocessor component yet
  state_put32(v6.data() + 4, 6);
  g_snes.pad_latch1 = 0x1234;
  g_snes.pad_strobe = 1;
  g_snes.nmi_flag = 1;
  ASSERT_TRUE(apply_state(v6.data(), v6.size()));
  EXPECT_EQ(g_snes.pad_latch1, 0);
  EXPECT_EQ(g_snes.pad_strobe, 0);
  EXPECT_EQ(g_snes.nmi_flag, 0);

  // The current version with the earlier 216-byte DMA block.
  Bytes short_dma = current;
  short_dma.erase(short_dma.begin() + kDmaAt + 208, short_dma.begin() + kDmaAt + 214);  // dma_wait lands at 208
  ASSERT_TRUE(apply_state(short_dma.data(), short_dma.size()));

  // Version 10: no coprocessor component, and the frame records whole in
  // the timing tail. It loads to the very console the current file holds.
  {
    PpuRecordParts parts = ppu_record_parts();
    size_t head_in_tail[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
      StateStream where = state_memory_writer(nullptr, 0);
      where.watch_field = parts.head[i];
      where.watch_length = kPpuRecordHeadBytes;
      where.watch_out = &head_in_tail[i];
      runtime_state(&where);
      ASSERT_GT(head_in_tail[i], 0u);
    }
    Bytes v10 = current;
    size_t grown = 0;
    for (int i = 1; i >= 0; i--) {  // the later record first, so the earlier offsets hold
      const size_t entries_at = tail_at + head_in_tail[i] + kPpuRecordHeadBytes;
      const size_t used = size_t(*parts.count[i]) * kPpuRecordEntryBytes;
      const size_t whole = size_t(kPpuRecordEntryCap) * kPpuRecordEntryBytes;
      v10.insert(v10.begin() + long(entries_at + used), whole - used, 0);
      grown += whole - used;
    }
    state_put32(v10.data() + tail_at + 8, uint32_t(state_get32(v10.data() + tail_at + 8) + grown));
    v10.erase(v10.begin() + long(kCartAt + sram), v10.begin() + long(reg_at));
    state_put32(v10.data() + 4, 10);
    g_ram[0x321] ^= 0xFF;
    ASSERT_TRUE(apply_state(v10.data(), v10.size()));
    EXPECT_TRUE(serialize() == current);
  }

  // Version 7 in the earliest layout: 216-byte DMA block, 40-byte register image.
  Bytes v7(current.begin(), current.begin() + tail_at - 1 - 58);  // no port block, no nmi_flag
  state_put32(v7.data() + 4, 7);
  uint8_t legacy[40] = {};
  memcpy(legacy, current.data() + reg_at, 26);
  legacy[26] = 1;                       // in_vblank
  legacy[27] = 1;                       // auto_joy_enabled
  state_put16(legacy + 28, 0x0123);     // auto_joy_timer
  state_put16(legacy + 32, 0xBEEF);     // mul_result
  state_put16(legacy + 34, 0x4321);     // dividend
  state_put16(legacy + 36, 0x0042);     // quotient
  v7.erase(v7.begin() + reg_at, v7.begin() + reg_at + 96);
  v7.insert(v7.begin() + reg_at, legacy, legacy + 40);
  v7.erase(v7.begin() + kCartAt + sram, v7.begin() + reg_at);  // no coprocessor component yet
  v7.erase(v7.begin() + kDmaAt + 208, v7.begin() + kDmaAt + 214);
  g_snes.irq_count = 77;
  ASSERT_TRUE(apply_state(v7.data(), v7.size()));
  EXPECT_EQ(g_snes.in_vblank, 1);
  EXPECT_EQ(g_snes.auto_joy_enabled, 1);
  EXPECT_EQ(g_snes.auto_joy_timer, 0x0123);
  EXPECT_EQ(g_snes.mul_result, 0xBEEF);
  EXPECT_EQ(g_snes.dividend, 0x4321);
  EXPECT_EQ(g_snes.quotient, 0x0042);
  EXPECT_EQ(g_snes.irq_count, 0u) << "fields the short image lacks become zero";
}

}  // namespace

namespace {

// A state whose timing tail claims billions of queued port writes and a
// scheduler clock far behind the CPU's would hang the next frame, and owed
// audio cycles of NaN become an undefined cycle count; the load brings them
// back into range, so the frame runs as usual.
TEST_F(StateFile, ADamagedTimingTailCannotHangTheGame) {
  run(&screen_, 10, 60, [](int) { return 0u; }, nullptr);  // the audio clock well past 40 frames
  Bytes state = serialize();
  const size_t reg_at = kCartAt + g_cart.sram_size + kCoprocHeader;
  const size_t tail_at = reg_at + 96 + kWramSize + 4 + 7 + 58 + 1;
  ASSERT_EQ(memcmp(state.data() + tail_at, "RBRS", 4), 0);
  const size_t cycles_at = tail_at + 12 + 48 + 40 + 584 + 8;
  // The frame records before the port queue vary in length: ask the tail
  // where the queue sits.
  size_t queue_in_tail = 0;
  StateStream where = state_memory_writer(nullptr, 0);
  where.watch_field = g_snes.apu->port_queue;
  where.watch_length = sizeof g_snes.apu->port_queue;
  where.watch_out = &queue_in_tail;
  runtime_state(&where);
  ASSERT_GT(queue_in_tail, 0u);
  const size_t queue_at = tail_at + queue_in_tail + sizeof g_snes.apu->port_queue;
  state_put64(state.data() + cycles_at, 0);
  state_put32(state.data() + queue_at, 5);                // queue_head
  state_put32(state.data() + queue_at + 4, 0xFFFFFF00u);  // queue_tail
  // The audio unit's clock 40 frames behind: the next frame would run all
  // of that sound at once.
  const uint64_t apu_cycles = state_get64(state.data() + queue_at + 8);
  ASSERT_GT(apu_cycles, 60ull * kApuCyclesPerFrame);
  state_put64(state.data() + queue_at + 8, apu_cycles - 40 * kApuCyclesPerFrame);
  const double nan = std::nan("");
  memcpy(state.data() + reg_at + 8, &nan, 8);  // apu_catch_up
  ASSERT_TRUE(apply_state(state.data(), state.size()));
  EXPECT_EQ(g_snes.apu_catch_up, 0.0);
  EXPECT_LE(g_snes.apu->queue_tail - g_snes.apu->queue_head, kApuPortQueueCapacity);
  EXPECT_LE(g_cpu.master_clock - g_snes.cycles, 2ull * kMasterPerFrame);
  const uint64_t guest = apu_guest_time();
  const uint64_t apu = g_snes.apu->apu_cycles;
  EXPECT_LE(guest > apu ? guest - apu : apu - guest, 2ull * kApuCyclesPerFrame);
  uint32_t frame = g_frame.frame_counter;
  run(&screen_, 0, 2, [](int) { return 0u; }, nullptr);
  EXPECT_EQ(g_frame.frame_counter, frame + 2);
}

}  // namespace
