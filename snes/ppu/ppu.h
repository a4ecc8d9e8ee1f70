#pragma once
// The picture processor: registers $2100-$213F, VRAM, CGRAM and OAM, the
// per-frame register record the renderer replays, and the line renderers.
//
// The CPU runs a whole frame before anything is drawn. Register writes take
// effect at once and are also recorded with their scanline; draw_frame then
// restores the register image taken at the previous V-blank start and replays
// the recorded writes line by line, so raster effects land on the right lines.
// CGRAM stores are recorded and replayed the same way; VRAM and OAM are drawn
// as they stand at the end of the frame.
#include <cstddef>
#include <cstdint>

constexpr int kPpuRegImageSize = 64;   // inidisp .. cgwsel
constexpr int kVramWords = 0x8000;
constexpr int kCgramWords = 256;
constexpr int kOamWords = 256;
constexpr int kOamHighBytes = 32;
constexpr int kMaxExtColumns = 272;     // side columns on each side, at most
constexpr int kObjLineOrigin = 272;     // obj_line index of screen column 0
constexpr int kObjLineEntries = 800;    // columns -272 .. 527
constexpr int kBrightTableSize = 127;   // 0-31 plain, 32-62 saturated, 63-126 halved
constexpr int kPpuVisibleLines = 224;
constexpr uint16_t kObjLineEmpty = 0x0500;

// Renderer option bits (ppu_set_output).
constexpr uint32_t kPpuOptNewRenderer = 1u;     // optimised line renderer for modes 0-3
constexpr uint32_t kPpuOptNoSpriteLimits = 8u;  // no 32-sprite / 34-sliver line limits
// The picture as the console shows it: 512 half-columns a line and two rows
// a line (448 rows), the odd half-columns the main screen, the even ones the
// sub screen in hi-res and pseudo-hi-res and a copy of the odd ones
// otherwise; an interlaced frame writes only its field's rows. The output
// pitch is then the bytes of such a row, (256 + 2 * margin) * 2 * 4.
constexpr uint32_t kPpuOptHiResOutput = 16u;

struct Ppu {
  // Register image: the first 64 bytes, stored in save states and snapshots.
  uint8_t inidisp;
  uint8_t obsel;
  uint8_t oamadd_low, oamadd_high;
  uint8_t bgmode;
  uint8_t mosaic;
  uint8_t bgsc[4];
  uint16_t bg_tile_adr;
  uint8_t m7sel;
  uint8_t setini;
  uint16_t hscroll[4];
  uint16_t vscroll[4];
  uint16_t m7matrix[8];  // A, B, C, D, X, Y, H offset, V offset
  uint16_t fixed_color;  // BGR555
  uint32_t windowsel;    // W12SEL, W34SEL, WOBJSEL in bytes 0-2
  uint8_t window[4];
  uint16_t wbgobjlog;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub;
  uint8_t cgwsel;

  // Ports, latches and beam counters.
  uint16_t vram_addr;
  uint8_t vram_inc_high;
  uint8_t vram_remap;
  uint8_t vram_step;
  uint16_t vram_latch;
  uint8_t cg_addr;
  uint8_t cg_second;
  uint8_t cg_low;
  uint8_t oam_addr;
  uint8_t oam_high;  // accesses go to the high table
  uint8_t oam_second;
  uint8_t oam_low;
  uint8_t time_over, range_over;
  uint8_t scroll_latch;
  uint8_t scroll_latch_h;
  uint8_t mosaic_start;
  uint8_t m7_latch;
  int32_t m7_start_x, m7_start_y;
  uint8_t field_odd;  // interlace field of the frame being scanned ($213F bit 7)
  uint8_t pal;
  uint8_t frame_overscan, frame_interlace;
  uint16_t h_count, v_count;
  uint8_t h_count_second, v_count_second;
  uint8_t counters_latched;

  // Video memory.
  uint16_t cgram[kCgramWords];
  uint16_t oam[kOamWords];              // low table
  uint8_t oam_high_table[kOamHighBytes];  // 2 bits per sprite: X bit 8, size
  uint16_t vram[kVramWords];
  uint32_t vram_writes;  // change counters for renderer caches
  uint32_t oam_writes;   // OAM and CGRAM

  // Renderer configuration (survives ppu_reset) and line state.
  uint8_t* out;
  uint32_t out_pitch;
  uint32_t options;
  uint16_t ext_left, ext_right;
  uint16_t ext_margin;
  alignas(16) uint16_t obj_line[kObjLineEntries];
  uint8_t bright_table[kBrightTableSize];
  uint8_t mosaic_table[256];
  uint8_t cached_bright;  // 0xFF: table not built
  uint8_t cached_mosaic;  // mosaic size (1-16) the table holds; 0: not built
  uint8_t sprites_on_line;
  uint8_t last_frame_interlaced;  // the frame drawn last ended interlaced
  uint8_t weave_fields;           // this frame writes only its field's rows
};

static_assert(offsetof(Ppu, cgwsel) == kPpuRegImageSize - 1, "register image is 64 bytes");
static_assert(offsetof(Ppu, windowsel) == 48, "register image layout");

// The console's picture processor (g_snes.ppu points at it once created).
extern Ppu g_ppu;
// AND mask over tm/ts: bit 0 BG1 .. bit 4 OBJ. From TALVOR_LAYER_MASK, read
// at the first ppu_set_output; $FF by default.
extern uint8_t g_ppu_layer_mask;

// ---- registers and video memory (ppu_regs.cpp) ----

// Zeroes the console's instance, applies the renderer defaults, returns it.
Ppu* ppu_create();
// Clears everything but `pal` and the renderer configuration; for the
// console's instance also ends the frame record (recording restarts with the
// next ppu_record_start).
void ppu_reset(Ppu* ppu);
// reg is the low byte of $21xx (0-$3F).
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value);
uint8_t ppu_read(Ppu* ppu, uint8_t reg);
// 16-bit CPU store to $2118: one VRAM word, one address step.
void ppu_write_vram_word(Ppu* ppu, uint16_t value);
// H/V counter latch ($2137 read, $4201 bit 7 falling edge), from g_snes.hpos/vpos.
void ppu_latch_counters(Ppu* ppu);
// Start of every run_frame: latch overscan/interlace, reload the OAM address.
void ppu_frame_begin(Ppu* ppu);
// The beam wraps to line 0: a new frame, so the other interlace field. The
// field belongs to the frame being scanned, not to the drawing: $213F shows
// the field of the frame on screen until the next frame begins (also in the
// V-blank after it), and that frame's picture is drawn from that field.
void ppu_frame_wrap(Ppu* ppu);
// VRAM remapping of VMAIN bits 2-3, exposed for tests and tools.
uint16_t ppu_vram_remap(uint16_t addr, uint8_t remap);

// Who is writing a register; set around DMA/HDMA transfers by the DMA unit.
enum PpuWriteSource : uint8_t {
  kPpuSourceCpu = 0,
  kPpuSourceDma = 1,
  kPpuSourceHdma = 2,
  kPpuSourceReplay = 3,
};
extern uint8_t g_ppu_write_source;
const char* ppu_source_name(uint8_t source);  // "cpu", "dma", "hdma", "replay", "?"

// Told of every VRAM word change (word address 0-$7FFF); null = nobody.
using PpuVramObserver = void (*)(uint16_t word_addr);
extern PpuVramObserver g_ppu_vram_observer;

// ---- frame record and replay (ppu_record.cpp) ----

// Enough for every register write and CGRAM store one frame can make: DMA,
// the fastest writer, moves at most 357,368 / 8 = 44,671 bytes a frame.
constexpr int kFrameRecordEntries = 65536;
constexpr int kPpuHistoryEntries = 131072;
constexpr int kPpuHistoryQueryMax = 65536;

// Scanline to frame line: lines 225-261 become 0-36, lines 0-224 become 37-261.
inline uint16_t ppu_frame_line(uint16_t vpos) {
  return vpos >= 225 ? uint16_t(vpos - 225) : uint16_t(vpos + 37);
}

// Start of every run_frame: the first call opens record 0.
void ppu_record_start(Ppu* ppu);
// End of line 224 (scheduler): close the record, snapshot into the other one.
void ppu_vblank_start();
// A CPU-side I/O write outside the PPU that the replay needs ($420C).
void ppu_log_io(uint16_t addr, uint16_t vpos, uint8_t value);
// Called by ppu_write; appends to the current record when that applies.
void ppu_record_write(Ppu* ppu, uint8_t reg, uint8_t value);
// Called by ppu_write when a CGRAM word is stored; recorded likewise, so the
// draw can show palettes reloaded between lines.
void ppu_record_cgram(Ppu* ppu, uint8_t index, uint16_t word);

// General-purpose DMA: its time is charged before its bytes move. Between
// begin and end, writes are stamped at a beam position that starts where the
// first byte lands and moves by what the DMA unit reports per byte, so bytes
// written during H-blank count for the line they were written on.
void ppu_record_transfer_begin(uint16_t vpos, uint32_t hpos);
void ppu_record_transfer_advance(uint32_t master_cycles);
void ppu_record_transfer_end();

void ppu_replay_begin(Ppu* ppu);
// Applies recorded writes up to `line`; returns a $420C value to hand to the
// DMA unit, or -1 when none was met.
int ppu_replay_to_line(Ppu* ppu, int line);
void ppu_replay_end(Ppu* ppu);
bool ppu_recording();
bool ppu_replaying();
// HDMA enable ($420C) as last written. The bus keeps its own copy; this one
// is fed by ppu_log_io (each record captures it) and may be set after a
// state load.
uint8_t ppu_hdmaen_last();
void ppu_set_hdmaen_last(uint8_t value);
// Overflow count of the record being filled (writes dropped this frame).
uint32_t ppu_record_overflow();

// Write history (diagnostics: the state dump's ".ppuw.tsv").
struct PpuHistoryRow {
  uint32_t frame;
  int32_t line;  // -1: made after line 224 of the previous frame
  uint16_t addr;
  uint8_t value;
  uint8_t source;
};
// Frame numbers come from *source when set (the frame driver's counter),
// else from an internal count of ppu_record_start calls.
extern const uint32_t* g_ppu_history_frame_source;
void ppu_history_add(uint16_t addr, uint8_t value, uint8_t source);
// The writes of `frame` on lines 0-224 and those of frame - 1 after line 224,
// oldest first; returns how many were stored. *evicted says whether the ring
// has overwritten entries that could belong to them.
size_t ppu_history_query(uint32_t frame, PpuHistoryRow* rows, size_t capacity, bool* evicted);
void ppu_history_clear();
// The renderer tells the history which line it is drawing.
void ppu_history_set_render_line(int line);

// ---- renderer (ppu_render*.cpp) ----

// HDMA replay while drawing; installed by the DMA unit. Null members are skipped.
struct PpuHdmaHooks {
  void (*init)();                // hdma_init
  void (*preview)();             // hdma_preview
  void (*enable)(uint8_t mask);  // dma_start(mask, hdma = true)
  void (*line)();                // hdma_line
};
extern PpuHdmaHooks g_ppu_hdma_hooks;

void ppu_set_output(Ppu* ppu, uint8_t* buffer, uint32_t pitch, uint32_t options);
// TALVOR_LAYER_MASK's text to a mask: decimal, 0x hexadecimal or 0 octal, low
// 8 bits kept; unset or empty gives $FF.
uint8_t ppu_parse_layer_mask(const char* text);
void ppu_set_widescreen(Ppu* ppu, int n);
void ppu_set_margin(Ppu* ppu, int n);
void ppu_set_pal(Ppu* ppu, bool pal);
// Renders the console's picture processor for the frame just run.
void draw_frame();
// Prepares and draws line 1..224 into picture row line - 1.
void ppu_run_line(Ppu* ppu, int line);
