#pragma once
// The DMA unit: eight channels of registers $4300-$437F, general-purpose DMA
// ($420B) and HDMA ($420C).
//
// General-purpose DMA runs to completion inside the $420B write; its time is
// charged by the caller before the bytes move. HDMA does not run while the
// CPU emulates a frame: the renderer drives it line by line when it draws the
// frame, through the hooks this unit installs into the picture processor.
#include <cstddef>
#include <cstdint>

struct Snes;

constexpr int kDmaChannels = 8;
constexpr int kDmaChannelImageSize = 26;
// Save-state image: the eight channel images, dma_wait, dma_busy.
constexpr size_t kDmaStateSize = kDmaChannels * kDmaChannelImageSize + 4 + 1;

// One channel. The byte layout is the save-state image, so it is fixed.
struct DmaChannel {
  uint8_t bAdr;        // $43x1
  uint8_t pad1;
  uint16_t aAdr;       // $43x2/$43x3
  uint8_t aBank;       // $43x4
  uint8_t pad5;
  uint16_t size;       // $43x5/$43x6, 0 = 65,536; indirect HDMA: the indirect address
  uint8_t indBank;     // $43x7
  uint8_t pad9;
  uint16_t tableAdr;   // $43x8/$43x9
  uint8_t repCount;    // $43xA, bit 7 repeat
  uint8_t unusedByte;  // $43xB and $43xF
  uint8_t dmaActive;   // selected in the running general-purpose DMA
  uint8_t hdmaActive;  // enabled for HDMA
  uint8_t mode;        // $43x0 bits 0-2
  uint8_t fixed;       // bit 3
  uint8_t decrement;   // bit 4
  uint8_t indirect;    // bit 6
  uint8_t fromB;       // bit 7
  uint8_t unusedBit;   // bit 5
  uint8_t doTransfer;  // HDMA writes on the next line
  uint8_t terminated;  // HDMA table ended for this frame
  uint8_t offIndex;    // position inside the transfer unit, 0-3
  uint8_t spare;
};
static_assert(sizeof(DmaChannel) == kDmaChannelImageSize, "channel image is 26 bytes");
static_assert(offsetof(DmaChannel, aAdr) == 2 && offsetof(DmaChannel, size) == 6 &&
                  offsetof(DmaChannel, tableAdr) == 10 && offsetof(DmaChannel, repCount) == 12 &&
                  offsetof(DmaChannel, mode) == 16 && offsetof(DmaChannel, offIndex) == 24,
              "channel image layout");

struct Dma {
  Snes* snes;
  uint8_t hdma_init_pending;  // enabled during the frame, table not started yet
  DmaChannel channels[kDmaChannels];
  uint32_t dma_wait;  // pacing of the running general-purpose DMA
  uint8_t dma_busy;

  // Not part of the saved image: what the renderer's replay needs to know
  // about $420C writes made while the frame was emulated.
  uint8_t line0_mask;     // HDMA enable in effect when the frame of line0_time began
  uint64_t line0_time;    // scheduler time of that frame's line 0
  uint8_t line0_known;    // line0_mask/line0_time describe a real write
  uint8_t replaying;      // the renderer is driving HDMA
  uint8_t replay_live_mask;  // the live enable, given back when the replay ends
  uint16_t replay_lines;     // HDMA lines run by the current replay

  // The general-purpose DMA being started: bytes each channel may still move
  // before HDMA takes the channel away from it (see dma_schedule).
  uint32_t quota[kDmaChannels];
  uint8_t scheduled;  // quota holds a plan for the next dma_start
};

// B-register offsets of successive bytes per transfer mode, and the unit
// length HDMA writes per line.
extern const uint8_t kDmaModeOffsets[8][4];
extern const uint8_t kHdmaUnitLength[8];

// The console's DMA unit (g_snes.dma points at it once created).
extern Dma g_dma;

// Creates the console's unit (reset values), reads the diagnostic switch and
// installs the renderer's HDMA replay hooks.
Dma* dma_create();
void dma_reset(Dma* dma);
// addr is $4300-$437F: channel = bits 4-6, register = bits 0-3.
uint8_t dma_read(Dma* dma, uint16_t addr);
void dma_write(Dma* dma, uint16_t addr, uint8_t value);
// Plans a general-purpose DMA of `mask` starting `pos` master cycles after
// line 0 of the current frame, and returns the master cycles it costs.
//
// HDMA owns its channel: when HDMA starts its table at the top of the next
// frame, or runs a line on a channel whose general-purpose transfer has not
// finished yet, that transfer ends there. The channel keeps the byte count
// and address it had reached; a channel HDMA takes before its first byte
// moves nothing and costs nothing. The next dma_start follows the plan.
uint32_t dma_schedule(Dma* dma, uint8_t mask, uint32_t pos);
// hdma false: the $420B start of the selected channels; true: the $420C enable.
void dma_start(Dma* dma, uint8_t mask, bool hdma);
// Advances the running general-purpose DMA; false once it has finished.
bool dma_step(Dma* dma);
// Runs the started general-purpose DMA to its end: the bytes dma_step would
// move, in the same order, without its idle pacing steps.
void dma_run(Dma* dma);
uint32_t dma_channel_bytes(Dma* dma, int channel);  // byte count register, 0 meaning 65,536
uint8_t dma_channel_bbus(Dma* dma, int channel);
uint32_t dma_channel_source(Dma* dma, int channel);  // aBank:aAdr

// HDMA: start every enabled table (frame start), write every channel's first
// unit without moving its table, and one line of HDMA.
void hdma_init(Dma* dma);
void hdma_preview(Dma* dma);
void hdma_line(Dma* dma);
// Where HDMA next touches `channel` after frame position `pos` (master
// cycles since line 0): a line it transfers or counts on while its table
// runs, or else the table start of the next frame (kMasterPerFrame). UINT32_MAX
// when HDMA is off on the channel.
uint32_t hdma_next_event(Dma* dma, int channel, uint32_t pos);
// The $420C half of dma_start: channels newly enabled start their table on
// the next HDMA line.
void hdma_enable(Dma* dma, uint8_t mask);

// The HDMA enable that was in effect when the beam passed line 0 of the frame
// in progress (or of the frame just finished, during its V-blank), derived
// from the $420C writes this unit has seen.
uint8_t hdma_enable_at_frame_start(const Dma* dma);

// Save-state image, little-endian: the channel images, dma_wait, dma_busy.
void dma_save_image(const Dma* dma, uint8_t out[kDmaStateSize]);
void dma_load_image(Dma* dma, const uint8_t in[kDmaStateSize]);

// The S-DD1 decompressor stands in for the bus on transfers it serves. The
// engine installs these; null members mean no decompressor. `engine` is the
// cartridge's S-DD1 record.
struct DmaSdd1Hooks {
  void (*arm)(void* engine, int channel, uint32_t source24, uint16_t size);
  bool (*serves)(void* engine, int channel);
  uint8_t (*next_byte)(void* engine, int channel);
};
extern DmaSdd1Hooks g_dma_sdd1_hooks;

// The "not ROM" warning is printed once per process and the debug lines have
// quotas; tests start them over with this.
void dma_diag_reset();

// Installs the renderer's HDMA replay hooks (dma_create does this).
void dma_install_replay_hooks();
