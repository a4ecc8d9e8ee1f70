// The per-frame register record that lets the renderer draw a frame after it
// has been emulated, and the write history kept for state dumps.
//
// Two records alternate: each begins at a V-blank start with a copy of the
// register image and of CGRAM, and collects the register writes and CGRAM
// word stores made until the next one, tagged with their frame line (lines
// 225-261 first, then 0-224).
//
// CGRAM is recorded because games reload palettes during H-blank (DMA or CPU
// stores timed per line) to show more colours than one palette holds; drawing
// the whole frame with the end-of-frame palette loses every such picture.
// Entries carry the resolved word (index and value) rather than the port
// bytes, so the replay does not depend on the $2121/$2122 port state, which
// $213B reads also move. VRAM and OAM are still drawn as they stand at the
// end of the frame.
#include <cstring>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_state.h"
#include "snes/snes.h"

namespace {

struct FrameRecordEntry {
  uint16_t line;  // frame line
  uint16_t addr;  // $21xx, $420C, or kCgramEntry | colour index
  uint8_t value;  // for a CGRAM store: the low byte of the word
  uint8_t high;   // for a CGRAM store: the high byte; else 0
};
static_assert(sizeof(FrameRecordEntry) == 6, "record entry is 6 bytes");

// Addresses $C000-$C0FF are no register: they mark a CGRAM word store.
constexpr uint16_t kCgramEntry = 0xC000;
inline bool is_cgram_entry(uint16_t addr) { return (addr & 0xFF00) == kCgramEntry; }

struct FrameRecord {
  uint8_t regs[kPpuRegImageSize];
  uint16_t cgram[kCgramWords];
  uint8_t scroll_latch, scroll_latch_h, m7_latch;
  uint8_t hdma_enable;
  uint32_t count;
  uint32_t overflow;
  FrameRecordEntry entries[kFrameRecordEntries];
};

// Size of the record image a save state carries; a change here changes the
// state layout and must be looked at in ppu_state.cpp.
constexpr size_t kRecordStateBytes = 787632;
struct RecordState {
  FrameRecord records[2];
  bool recording;
  uint8_t current;
  bool flipped;
  bool replaying;
  uint32_t replay_pos;
  int pending_hdma;  // -1: none
  // This draw replays CGRAM from the record. Off when the record cannot
  // reproduce the live palette (a full record dropped stores, or CGRAM was
  // changed behind the ports, as a state load does): the frame is then drawn
  // with the palette as it stands, and the live CGRAM is left alone.
  bool cgram_replay;
  uint8_t hdmaen_last;
  uint8_t saved_oam_addr, saved_oam_high, saved_oam_second, saved_oam_low;
  // A general-purpose DMA is charged before its bytes move, so the beam
  // already stands at its end; while one runs, each byte is stamped with the
  // time it is written instead (master cycles from line 0).
  bool transfer_active;
  uint32_t transfer_pos;
};

RecordState g_rec;

struct HistoryEntry {
  uint32_t frame;
  uint16_t line;
  uint16_t addr;
  uint8_t value;
  uint8_t source;
};

struct History {
  HistoryEntry ring[kPpuHistoryEntries];
  uint64_t total;  // entries ever added; the ring holds the newest
  uint32_t last_evicted_frame;
  uint32_t frame;  // internal frame count when no source is installed
  int render_line;  // line being drawn while replaying
};

History g_history;

Ppu* console_ppu() { return g_snes.ppu ? g_snes.ppu : &g_ppu; }

void snapshot(FrameRecord* r, const Ppu* ppu) {
  std::memcpy(r->regs, ppu, kPpuRegImageSize);
  std::memcpy(r->cgram, ppu->cgram, sizeof r->cgram);
  r->scroll_latch = ppu->scroll_latch;
  r->scroll_latch_h = ppu->scroll_latch_h;
  r->m7_latch = ppu->m7_latch;
  r->hdma_enable = g_rec.hdmaen_last;
  r->count = 0;
  r->overflow = 0;
}

// Scanline a write made now belongs to.
uint16_t write_vpos() {
  if (!g_rec.transfer_active) return g_snes.vpos;
  return uint16_t(g_rec.transfer_pos / kMasterPerLine % kLinesPerFrame);
}

void append(uint16_t vpos, uint16_t addr, uint8_t value, uint8_t high = 0) {
  FrameRecord& r = g_rec.records[g_rec.current];
  if (r.count >= uint32_t(kFrameRecordEntries)) {
    r.overflow += 1;
    return;
  }
  r.entries[r.count++] = FrameRecordEntry{ppu_frame_line(vpos), addr, value, high};
}

inline uint16_t cgram_word(const FrameRecordEntry& e) { return uint16_t(e.high << 8 | e.value); }

const FrameRecord& covering_record() {
  return g_rec.records[g_rec.flipped ? g_rec.current ^ 1 : g_rec.current];
}

// Applies one entry under the replay source. $420C is not a picture
// register: the caller decides what it means.
inline void apply_entry(Ppu* ppu, const FrameRecordEntry& e) {
  if (is_cgram_entry(e.addr)) {
    if (!g_rec.cgram_replay) return;
    ppu->cgram[e.addr & 0xFF] = cgram_word(e);
    ppu->oam_writes += 1;
    return;
  }
  ppu_write(ppu, uint8_t(e.addr & 0xFF), e.value);
}

// Replays entries [from, count) of a record with the replay source; $420C is
// left out (the DMA unit's live enable already reflects it).
void apply_entries(Ppu* ppu, const FrameRecord& r, uint32_t from) {
  uint8_t saved = g_ppu_write_source;
  g_ppu_write_source = kPpuSourceReplay;
  for (uint32_t i = from; i < r.count; ++i) {
    const FrameRecordEntry& e = r.entries[i];
    if (e.addr == 0x420C) continue;
    apply_entry(ppu, e);
  }
  g_ppu_write_source = saved;
}

void apply_cgram_stores(uint16_t* cgram, const FrameRecord& r) {
  for (uint32_t i = 0; i < r.count; ++i)
    if (is_cgram_entry(r.entries[i].addr)) cgram[r.entries[i].addr & 0xFF] = cgram_word(r.entries[i]);
}

// Whether the covering record's palette plus every store recorded since
// gives exactly the live CGRAM; only then may the draw take CGRAM over.
bool record_reproduces_cgram(const Ppu* ppu, const FrameRecord& cover) {
  if (cover.overflow) return false;
  uint16_t cgram[kCgramWords];
  std::memcpy(cgram, cover.cgram, sizeof cgram);
  apply_cgram_stores(cgram, cover);
  if (g_rec.flipped) {
    const FrameRecord& later = g_rec.records[g_rec.current];
    if (later.overflow) return false;
    apply_cgram_stores(cgram, later);
  }
  return std::memcmp(cgram, ppu->cgram, sizeof cgram) == 0;
}

void history_add_at(uint16_t addr, uint8_t value, uint8_t source, uint16_t beam_line);

uint32_t history_frame() {
  return g_ppu_history_frame_source ? *g_ppu_history_frame_source : g_history.frame;
}

}  // namespace

const uint32_t* g_ppu_history_frame_source = nullptr;

// Console reset: recording starts again with the next frame.
void ppu_record_reset() {
  g_rec.recording = false;
  g_rec.flipped = false;
  g_rec.replaying = false;
  g_rec.replay_pos = 0;
  g_rec.pending_hdma = -1;
  g_rec.cgram_replay = false;
  g_rec.transfer_active = false;
}

void ppu_record_start(Ppu* ppu) {
  g_history.frame += 1;
  if (!g_rec.recording) {
    snapshot(&g_rec.records[0], ppu);
    g_rec.recording = true;
    g_rec.current = 0;
    g_rec.flipped = false;
  }
  g_rec.replaying = false;
}

void ppu_vblank_start() {
  if (!g_rec.recording) return;
  g_rec.replaying = false;
  g_rec.current ^= 1;
  g_rec.flipped = true;
  snapshot(&g_rec.records[g_rec.current], console_ppu());
}

void ppu_log_io(uint16_t addr, uint16_t vpos, uint8_t value) {
  if (addr == 0x420C) g_rec.hdmaen_last = value;
  history_add_at(addr, value, kPpuSourceCpu, vpos);
  if (g_rec.recording && !g_rec.replaying) append(vpos, addr, value);
}

void ppu_record_write(Ppu* ppu, uint8_t reg, uint8_t value) {
  if (!g_rec.recording || g_rec.replaying || g_ppu_write_source == kPpuSourceReplay) return;
  if (ppu != console_ppu()) return;
  // Ports and memory data are not replayed: video memory is drawn as it
  // stands at the end of the frame.
  switch (reg) {
    case 0x04: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19: case 0x21: case 0x22:
      return;
    default: break;
  }
  append(write_vpos(), uint16_t(0x2100 + reg), value);
}

void ppu_record_cgram(Ppu* ppu, uint8_t index, uint16_t word) {
  if (!g_rec.recording || g_rec.replaying || g_ppu_write_source == kPpuSourceReplay) return;
  if (ppu != console_ppu()) return;
  append(write_vpos(), uint16_t(kCgramEntry | index), uint8_t(word), uint8_t(word >> 8));
}

void ppu_record_transfer_begin(uint16_t vpos, uint32_t hpos) {
  g_rec.transfer_active = true;
  g_rec.transfer_pos = uint32_t(vpos) * kMasterPerLine + hpos;
}

void ppu_record_transfer_advance(uint32_t master_cycles) {
  if (g_rec.transfer_active) g_rec.transfer_pos += master_cycles;
}

void ppu_record_transfer_end() { g_rec.transfer_active = false; }

void ppu_replay_begin(Ppu* ppu) {
  if (!g_rec.recording) return;
  const FrameRecord& r = covering_record();
  g_rec.cgram_replay = record_reproduces_cgram(ppu, r);
  if (g_rec.cgram_replay && std::memcmp(ppu->cgram, r.cgram, sizeof r.cgram) != 0) {
    std::memcpy(ppu->cgram, r.cgram, sizeof r.cgram);
    ppu->oam_writes += 1;
  }
  g_rec.saved_oam_addr = ppu->oam_addr;
  g_rec.saved_oam_high = ppu->oam_high;
  g_rec.saved_oam_second = ppu->oam_second;
  g_rec.saved_oam_low = ppu->oam_low;
  std::memcpy(static_cast<void*>(ppu), r.regs, kPpuRegImageSize);
  ppu->scroll_latch = r.scroll_latch;
  ppu->scroll_latch_h = r.scroll_latch_h;
  ppu->m7_latch = r.m7_latch;
  g_rec.replaying = true;
  g_rec.replay_pos = 0;
  g_rec.pending_hdma = -1;
}

int ppu_replay_to_line(Ppu* ppu, int line) {
  if (!g_rec.replaying) return -1;
  const FrameRecord& r = covering_record();
  uint16_t target = ppu_frame_line(uint16_t(line));
  int pending = -1;
  uint8_t saved = g_ppu_write_source;
  g_ppu_write_source = kPpuSourceReplay;
  while (g_rec.replay_pos < r.count && r.entries[g_rec.replay_pos].line <= target) {
    const FrameRecordEntry& e = r.entries[g_rec.replay_pos++];
    if (e.addr == 0x420C) pending = e.value;
    else apply_entry(ppu, e);
  }
  g_ppu_write_source = saved;
  g_rec.pending_hdma = pending;
  return pending;
}

void ppu_replay_end(Ppu* ppu) {
  if (!g_rec.replaying) return;
  g_rec.replaying = false;
  // Bring the live registers back to where the emulation left them: the
  // covering record's writes after the last drawn line (line 224 itself),
  // then everything since the latest V-blank start.
  const FrameRecord& cover = covering_record();
  apply_entries(ppu, cover, g_rec.replay_pos);
  g_rec.replay_pos = cover.count;
  if (g_rec.flipped) {
    // The palette at the V-blank start, now with what HDMA stored while the
    // lines were drawn: the next draw starts from it, as the console would.
    // Without a CGRAM replay the live palette copied here already holds the
    // stores below; the next draw replays them over it once more, and whole
    // word stores repeated end in the same palette, so its check still holds.
    FrameRecord& later = g_rec.records[g_rec.current];
    std::memcpy(later.cgram, ppu->cgram, sizeof later.cgram);
    apply_entries(ppu, later, 0);
  }
  ppu->oam_addr = g_rec.saved_oam_addr;
  ppu->oam_high = g_rec.saved_oam_high;
  ppu->oam_second = g_rec.saved_oam_second;
  ppu->oam_low = g_rec.saved_oam_low;
}

bool ppu_recording() { return g_rec.recording; }
bool ppu_replaying() { return g_rec.replaying; }
uint8_t ppu_hdmaen_last() { return g_rec.hdmaen_last; }
void ppu_set_hdmaen_last(uint8_t value) { g_rec.hdmaen_last = value; }

uint32_t ppu_record_overflow() { return g_rec.records[g_rec.current].overflow; }

// ---- write history ----

void ppu_history_set_render_line(int line) { g_history.render_line = line; }

namespace {

void history_add_at(uint16_t addr, uint8_t value, uint8_t source, uint16_t beam_line) {
  HistoryEntry& e = g_history.ring[g_history.total % kPpuHistoryEntries];
  if (g_history.total >= uint64_t(kPpuHistoryEntries)) g_history.last_evicted_frame = e.frame;
  e.frame = history_frame();
  // While drawing, the line is the one being drawn; otherwise the beam's.
  e.line = g_rec.replaying ? uint16_t(g_history.render_line) : beam_line;
  e.addr = addr;
  e.value = value;
  e.source = source;
  g_history.total += 1;
}

}  // namespace

void ppu_history_add(uint16_t addr, uint8_t value, uint8_t source) {
  history_add_at(addr, value, source, g_snes.vpos);
}

size_t ppu_history_query(uint32_t frame, PpuHistoryRow* rows, size_t capacity, bool* evicted) {
  uint64_t kept = g_history.total < uint64_t(kPpuHistoryEntries) ? g_history.total
                                                                   : uint64_t(kPpuHistoryEntries);
  uint64_t first = g_history.total - kept;
  bool wrapped = g_history.total > uint64_t(kPpuHistoryEntries);
  uint32_t prev = frame - 1;
  // Eviction runs oldest first, so the latest evicted frame bounds them all.
  if (evicted) *evicted = wrapped && uint64_t(g_history.last_evicted_frame) + 1 >= frame;
  size_t n = 0;
  for (uint64_t i = first; i < g_history.total && n < capacity; ++i) {
    const HistoryEntry& e = g_history.ring[i % kPpuHistoryEntries];
    int32_t line;
    if (e.frame == frame && e.line <= 224) line = e.line;
    else if (frame > 0 && e.frame == prev && e.line > 224) line = -1;
    else continue;
    rows[n++] = PpuHistoryRow{e.frame, line, e.addr, e.value, e.source};
  }
  return n;
}

void ppu_history_clear() {
  g_history.total = 0;
  g_history.last_evicted_frame = 0;
}

// The records as a save state carries them (ppu_state.cpp): moved as they
// stand, then checked, since a state file is outside input.
static_assert(sizeof(RecordState) == kRecordStateBytes, "frame record changed: check what a state must carry");
static_assert(offsetof(FrameRecord, entries) == kPpuRecordHeadBytes && sizeof(FrameRecordEntry) == kPpuRecordEntryBytes,
              "frame record head changed: check what a state must carry");
static_assert(offsetof(FrameRecord, count) == kPpuRecordCountOffset, "frame record count moved");
static_assert(sizeof(RecordState) - offsetof(RecordState, recording) == kPpuRecordRestBytes &&
                  offsetof(RecordState, recording) == 2 * sizeof(FrameRecord),
              "frame record bookkeeping changed: check what a state must carry");
static_assert(kFrameRecordEntries == kPpuRecordEntryCap && kRecordStateBytes == kPpuRecordStateMax,
              "frame record capacity changed: check the state's bound");

void* ppu_record_image(size_t* size) {
  *size = sizeof g_rec;
  return &g_rec;
}

PpuRecordParts ppu_record_parts() {
  PpuRecordParts p;
  for (int i = 0; i < 2; i++) {
    p.head[i] = &g_rec.records[i];
    p.count[i] = &g_rec.records[i].count;
    p.entries[i] = g_rec.records[i].entries;
  }
  p.rest = &g_rec.recording;
  return p;
}

void ppu_record_after_load() {
  auto as_bool = [](bool* field) {
    uint8_t byte;
    std::memcpy(&byte, field, 1);
    *field = byte != 0;
  };
  as_bool(&g_rec.recording);
  as_bool(&g_rec.flipped);
  as_bool(&g_rec.replaying);
  as_bool(&g_rec.cgram_replay);
  g_rec.current &= 1;
  g_rec.replaying = false;
  for (FrameRecord& r : g_rec.records) {
    if (r.count > uint32_t(kFrameRecordEntries)) r.count = kFrameRecordEntries;
  }
  if (g_rec.replay_pos > g_rec.records[0].count && g_rec.replay_pos > g_rec.records[1].count) g_rec.replay_pos = 0;
  if (g_rec.pending_hdma < -1 || g_rec.pending_hdma > 0xFF) g_rec.pending_hdma = -1;
}
