// DMA registers and general-purpose DMA.
#include "snes/dma/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/cart/cart.h"
#include "snes/dma/dma_bus.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "platform/switches.h"

// Each row is one transfer mode and each column is the offset added to bAdr for the byte at
// offIndex 0-3. For example, mode 1 with bAdr $18 writes to $18, $19, $18, $19. Rows 5-7 repeat
// rows 1-3.
const uint8_t kDmaModeOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// The number of bytes HDMA writes per line in each mode. Mode 3 writes 4 bytes, which go to
// offsets 0, 0, 1, 1 of its row.
const uint8_t kHdmaUnitLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};

Dma g_dma;
// While any of these is null, source_byte reads the A bus and arm_sdd1 does nothing.
DmaSdd1Hooks g_dma_sdd1_hooks = {nullptr, nullptr, nullptr};

namespace {

// TALVOR_DMA_DEBUG, read once at creation; each log line kind has its own quota.
struct DmaDebug {
  // Only dma_create sets this flag, and dma_diag_reset keeps it when it clears the counters.
  bool on;
  // These count the $43x2, $43x3 and $43x4 log lines. Each stops printing at kCfgLogs.
  int cfg_lo, cfg_hi, cfg_bank;
  int starts;
  int cgram_bytes;
  int sdd1_arms;
  int sdd1_bytes;
};
DmaDebug g_debug;

// dma_start sets this after the first not-ROM warning, and only dma_diag_reset clears it, so the
// warning prints once.
bool g_not_rom_warned = false;

constexpr int kCfgLogs = 40;
constexpr int kStartLogs = 50;
constexpr int kCgramLogs = 30;
constexpr int kSdd1ArmLogs = 20;
constexpr int kSdd1ByteLogs = 30;

// The memset clears the runtime flags (dmaActive, hdmaActive, doTransfer, terminated, offIndex)
// and the pads. The register fields are then set to all ones, so every $43xN that dma_read decodes
// reads back $FF, including $43x0, which is mode 7 with all five bits set.
void reset_channel(DmaChannel* c) {
  std::memset(c, 0, sizeof *c);
  c->bAdr = 0xFF;
  c->aAdr = 0xFFFF;
  c->aBank = 0xFF;
  c->size = 0xFFFF;
  c->indBank = 0xFF;
  c->tableAdr = 0xFFFF;
  c->repCount = 0xFF;
  c->unusedByte = 0xFF;
  c->mode = 7;
  c->fixed = c->decrement = c->indirect = c->fromB = c->unusedBit = 1;
}

// DSP1 boards count as LoROM here, so they also get the not-ROM warning.
bool is_lorom_board(const Snes* snes) {
  return snes && snes->cart && (snes->cart->type == CART_LOROM || snes->cart->type == CART_DSP1);
}

// The sdd1 record must exist because arm_sdd1 and source_byte pass it to the hooks.
bool is_sdd1_board(const Snes* snes) {
  return snes && snes->cart && snes->cart->type == CART_SDD1 && snes->cart->sdd1;
}

void log_start(Dma* dma, int ch) {
  const DmaChannel& c = dma->channels[ch];
  // Only starts with a B address of $18, $19, $21 or $22 are logged, up to kStartLogs of them.
  if (c.bAdr != 0x18 && c.bAdr != 0x19 && c.bAdr != 0x21 && c.bAdr != 0x22) return;
  if (g_debug.starts >= kStartLogs) return;
  g_debug.starts++;
  uint16_t vmadd = dma->snes && dma->snes->ppu ? dma->snes->ppu->vram_addr : 0;
  fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n",
          ch, c.mode, c.bAdr, c.aBank, c.aAdr, c.size, vmadd, c.fixed, c.decrement, c.fromB);
}

void arm_sdd1(Dma* dma, int ch) {
  DmaChannel& c = dma->channels[ch];
  // Only A-to-B transfers from banks $C0-$FF are offered to the decompressor. The size goes over
  // raw, so a count of 0 reaches the hook as 0, not 65,536.
  if (c.fromB || c.aBank < 0xC0 || !g_dma_sdd1_hooks.arm) return;
  Cart* cart = dma->snes->cart;
  if (g_debug.on && g_debug.sdd1_arms < kSdd1ArmLogs) {
    g_debug.sdd1_arms++;
    fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n",
            ch, c.mode, c.bAdr, c.aBank, c.aAdr, c.size, cart_read(cart, 0, 0x4800),
            cart_read(cart, 0, 0x4801));
  }
  g_dma_sdd1_hooks.arm(cart->sdd1, ch, (uint32_t(c.aBank) << 16) | c.aAdr, c.size);
}

uint8_t source_byte(Dma* dma, int ch, uint32_t a) {
  Snes* snes = dma->snes;
  // The decompressor wins when it claims the channel, and then the address a is not read at all.
  // Otherwise dma_a_read reads it and yields 0 for the blocked I/O ranges.
  if (is_sdd1_board(snes) && g_dma_sdd1_hooks.serves && g_dma_sdd1_hooks.next_byte &&
      g_dma_sdd1_hooks.serves(snes->cart->sdd1, ch)) {
    uint8_t v = g_dma_sdd1_hooks.next_byte(snes->cart->sdd1, ch);
    if (g_debug.on && g_debug.sdd1_bytes < kSdd1ByteLogs) {
      g_debug.sdd1_bytes++;
      fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", ch, dma->channels[ch].bAdr, v);
    }
    return v;
  }
  return dma_a_read(snes, a);
}

// One byte of the lowest active channel.
void transfer_byte(Dma* dma, int ch) {
  DmaChannel& c = dma->channels[ch];
  Snes* snes = dma->snes;
  uint32_t a = (uint32_t(c.aBank) << 16) | c.aAdr;
  // The B address wraps in 8 bits: bAdr $FF in mode 1 writes $FF and then $00.
  uint8_t b = uint8_t(c.bAdr + kDmaModeOffsets[c.mode][c.offIndex]);
  // Writes made here are tagged as DMA for the picture processor, and the caller's tag is restored
  // afterwards.
  uint8_t saved = g_ppu_write_source;
  g_ppu_write_source = kPpuSourceDma;
  if (c.fromB) {
    // In the B-to-A direction, dma_a_write drops the store when the target is one of the blocked
    // I/O ranges.
    dma_a_write(snes, a, snes_read_b(snes, b));
  } else {
    uint8_t v = source_byte(dma, ch, a);
    if (g_debug.on && (b == 0x21 || b == 0x22) && g_debug.cgram_bytes < kCgramLogs) {
      g_debug.cgram_bytes++;
      fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", ch, b, v,
              c.aBank, c.aAdr, a);
    }
    snes_write_b(snes, b, v);
  }
  g_ppu_write_source = saved;
}

}  // namespace

void dma_diag_reset() {
  bool on = g_debug.on;
  std::memset(&g_debug, 0, sizeof g_debug);
  g_debug.on = on;
  g_not_rom_warned = false;
}

Dma* dma_create() {
  // The memset clears everything, including the quota plan and the replay state, before dma_reset
  // sets the register power-on values. Every call returns the same global unit.
  std::memset(&g_dma, 0, sizeof g_dma);
  g_dma.snes = &g_snes;
  std::memset(&g_debug, 0, sizeof g_debug);
  g_debug.on = process_switches().dma_debug != nullptr;
  dma_reset(&g_dma);
  dma_install_replay_hooks();
  return &g_dma;
}

// The snes pointer is left alone. Only the registers, pacing, replay tracking and any pending
// schedule are reset.
void dma_reset(Dma* dma) {
  if (!dma) return;
  for (DmaChannel& c : dma->channels) reset_channel(&c);
  dma->hdma_init_pending = 0;
  dma->dma_wait = 0;
  dma->dma_busy = 0;
  dma->line0_mask = 0;
  dma->line0_time = 0;
  dma->line0_known = 0;
  dma->replaying = 0;
  dma->replay_live_mask = 0;
  dma->replay_lines = 0;
  for (uint32_t& q : dma->quota) q = 0;
  dma->scheduled = 0;
}

uint8_t dma_read(Dma* dma, uint16_t addr) {
  if (!dma) return 0;
  // For example, $4325 selects channel 2, register 5, which is the low byte of the size. Registers
  // $43xC-$43xE read 0.
  const DmaChannel& c = dma->channels[(addr >> 4) & 7];
  switch (addr & 0xF) {
    case 0x0:
      return uint8_t(c.fromB << 7 | c.indirect << 6 | c.unusedBit << 5 | c.decrement << 4 | c.fixed << 3 |
                     c.mode);
    case 0x1: return c.bAdr;
    case 0x2: return uint8_t(c.aAdr);
    case 0x3: return uint8_t(c.aAdr >> 8);
    case 0x4: return c.aBank;
    case 0x5: return uint8_t(c.size);
    case 0x6: return uint8_t(c.size >> 8);
    case 0x7: return c.indBank;
    case 0x8: return uint8_t(c.tableAdr);
    case 0x9: return uint8_t(c.tableAdr >> 8);
    case 0xA: return c.repCount;
    case 0xB:
    case 0xF: return c.unusedByte;
    default: return 0;
  }
}

void dma_write(Dma* dma, uint16_t addr, uint8_t value) {
  if (!dma) return;
  int ch = (addr >> 4) & 7;
  DmaChannel& c = dma->channels[ch];
  switch (addr & 0xF) {
    case 0x0:
      // These writes only unpack the bits. They do not touch dmaActive or the HDMA state of a
      // transfer in progress.
      c.mode = value & 7;
      c.fixed = value >> 3 & 1;
      c.decrement = value >> 4 & 1;
      c.unusedBit = value >> 5 & 1;
      c.indirect = value >> 6 & 1;
      c.fromB = value >> 7 & 1;
      break;
    case 0x1: c.bAdr = value; break;
    case 0x2:
      // Each 16-bit register changes one byte at a time and keeps the other half.
      c.aAdr = uint16_t((c.aAdr & 0xFF00) | value);
      if (g_debug.on && g_debug.cfg_lo < kCfgLogs) {
        g_debug.cfg_lo++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", ch, addr & 0xFF, value, c.aAdr);
      }
      break;
    case 0x3:
      c.aAdr = uint16_t((c.aAdr & 0x00FF) | (value << 8));
      if (g_debug.on && g_debug.cfg_hi < kCfgLogs) {
        g_debug.cfg_hi++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", ch, addr & 0xFF, value, c.aAdr);
      }
      break;
    case 0x4:
      // The log runs before the assignment so that it can show the old bank next to the new one.
      if (g_debug.on && g_debug.cfg_bank < kCfgLogs) {
        g_debug.cfg_bank++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch, addr & 0xFF, value,
                c.aBank, value, c.aAdr);
      }
      c.aBank = value;
      break;
    case 0x5: c.size = uint16_t((c.size & 0xFF00) | value); break;
    case 0x6: c.size = uint16_t((c.size & 0x00FF) | (value << 8)); break;
    case 0x7: c.indBank = value; break;
    case 0x8: c.tableAdr = uint16_t((c.tableAdr & 0xFF00) | value); break;
    case 0x9: c.tableAdr = uint16_t((c.tableAdr & 0x00FF) | (value << 8)); break;
    case 0xA: c.repCount = value; break;
    case 0xB:
    case 0xF: c.unusedByte = value; break;
    default: break;
  }
}

uint32_t dma_channel_bytes(Dma* dma, int channel) {
  if (!dma) return 0x10000;
  uint16_t n = dma->channels[channel & 7].size;
  // A null unit also reports 65,536.
  return n ? n : 0x10000;
}

uint8_t dma_channel_bbus(Dma* dma, int channel) { return dma ? dma->channels[channel & 7].bAdr : 0; }

uint32_t dma_channel_source(Dma* dma, int channel) {
  if (!dma) return 0;
  const DmaChannel& c = dma->channels[channel & 7];
  return (uint32_t(c.aBank) << 16) | c.aAdr;
}

// Channels are planned in ascending order, each starting where the previous one ends. For example,
// with pos 1000, one channel of 100 bytes and a cut at 1500: t = 1012, the first byte ends at
// 1020, fits = (1500-1020)/8 = 60, so quota is 60 and cost is 12+8+480 = 500. A cut at or before
// `first` gives quota 0, which adds no cost and does not advance t.
uint32_t dma_schedule(Dma* dma, uint8_t mask, uint32_t pos) {
  uint32_t cost = 12;  // set-up of the whole transfer
  if (!dma) return cost;
  uint64_t t = uint64_t(pos) + cost;
  for (int ch = 0; ch < kDmaChannels; ch++) {
    if (!(mask >> ch & 1)) continue;
    uint32_t count = dma_channel_bytes(dma, ch);
    uint32_t quota = count;
    uint32_t cut = hdma_next_event(dma, ch, pos);
    // A byte moves when its 8 cycles end no later than the cut; the channel's
    // own 8 cycles of set-up come first.
    uint64_t first = t + 8;
    if (cut != UINT32_MAX) {
      uint64_t fits = cut > first ? (cut - first) / 8 : 0;
      if (fits < quota) quota = uint32_t(fits);
    }
    dma->quota[ch] = quota;
    if (!quota) continue;
    cost += 8 + 8 * quota;
    t += 8 + 8 * uint64_t(quota);
  }
  // dma_start reads this and clears it, so a plan applies to one start only.
  dma->scheduled = 1;
  return cost;
}

void dma_start(Dma* dma, uint8_t mask, bool hdma) {
  if (!dma) return;
  if (hdma) {
    hdma_enable(dma, mask);
    return;
  }
  // Without a plan, each selected channel gets its full byte count.
  bool planned = dma->scheduled;
  dma->scheduled = 0;
  Snes* snes = dma->snes;
  for (int ch = 0; ch < kDmaChannels; ch++) {
    DmaChannel& c = dma->channels[ch];
    bool on = mask >> ch & 1;
    if (on && !g_not_rom_warned && is_lorom_board(snes) && !c.fromB && c.aBank >= 0x80 && c.aAdr < 0x8000) {
      // A LoROM image has nothing below $8000 in the upper banks; a transfer
      // from there usually means a mis-set bank register.
      g_not_rom_warned = true;
      fprintf(stderr,
              "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
              ch, c.aBank, c.aAdr, unsigned(c.size), c.bAdr);
    }
    if (on) dma->quota[ch] = planned ? dma->quota[ch] : dma_channel_bytes(dma, ch);
    // A channel whose planned quota is 0 is never started: it moves nothing and keeps its
    // registers.
    c.dmaActive = on && dma->quota[ch] != 0;
    if (!c.dmaActive) continue;
    if (g_debug.on) log_start(dma, ch);
    if (is_sdd1_board(snes)) arm_sdd1(dma, ch);
  }
  // dma_busy is set even when every quota is 0. The first dma_step after the wait then finds no
  // active channel and clears it.
  dma->dma_busy = mask != 0;
  if (mask) dma->dma_wait += 16;
}

bool dma_step(Dma* dma) {
  if (!dma || !dma->dma_busy) return false;
  if (dma->dma_wait > 0) {
    // Each idle step takes 2 off the wait and never drops below 0. The pacing added after each
    // byte (6, plus 8 when a channel finishes) costs that many steps before the next byte.
    dma->dma_wait = dma->dma_wait > 2 ? dma->dma_wait - 2 : 0;
    return true;
  }
  int ch = 0;
  while (ch < kDmaChannels && !dma->channels[ch].dmaActive) ch++;
  // On this call the DMA ends but the step still reports true. The following call returns false.
  if (ch == kDmaChannels) {
    dma->dma_busy = 0;
    return true;
  }
  ppu_record_transfer_advance(8);  // the byte lands at the end of its cycles
  transfer_byte(dma, ch);
  DmaChannel& c = dma->channels[ch];
  c.offIndex = (c.offIndex + 1) & 3;
  dma->dma_wait += 6;
  // The address wraps within its 16 bits, and the bank never changes.
  if (!c.fixed) c.aAdr = uint16_t(c.decrement ? c.aAdr - 1 : c.aAdr + 1);
  uint16_t before = c.size;
  // The count wraps too. A starting size of 0 becomes $FFFF and runs until `before` is 1, which
  // gives 65,536 bytes. A size of 3 moves 3 bytes and ends at 0.
  c.size = uint16_t(c.size - 1);
  uint32_t& quota = dma->quota[ch];
  if (quota) quota--;
  // The count running out, or HDMA taking the channel: either way the
  // channel is done and the registers stay where the last byte left them.
  if (before == 1 || quota == 0) {
    c.offIndex = 0;
    c.dmaActive = 0;
    dma->dma_wait += 8;
    ppu_record_transfer_advance(8);  // the next channel's set-up
  }
  return true;
}

void dma_run(Dma* dma) {
  if (!dma) return;
  // The pacing counter only spaces the steps out; its idle steps move
  // nothing, so they are taken all at once.
  while (dma->dma_busy) {
    // Zeroing the wait makes each dma_step move one byte or end the transfer, and the bytes come
    // in the same channel order.
    dma->dma_wait = 0;
    dma_step(dma);
  }
}

// ---- save-state image ----

void dma_save_image(const Dma* dma, uint8_t out[kDmaStateSize]) {
  // Offset  Size  Content
  //   0     208   channels 0-7, 26 bytes each (the DmaChannel layout, little-endian)
  // 208       4   dma_wait
  // 212       1   dma_busy
  static_assert(kDmaStateSize == 213, "DMA block size");
  // The 16-bit fields are written low byte first, whatever the host byte order.
  for (int ch = 0; ch < kDmaChannels; ch++) {
    const DmaChannel& c = dma->channels[ch];
    uint8_t* p = out + ch * kDmaChannelImageSize;
    p[0] = c.bAdr;
    p[1] = c.pad1;
    p[2] = uint8_t(c.aAdr);
    p[3] = uint8_t(c.aAdr >> 8);
    p[4] = c.aBank;
    p[5] = c.pad5;
    p[6] = uint8_t(c.size);
    p[7] = uint8_t(c.size >> 8);
    p[8] = c.indBank;
    p[9] = c.pad9;
    p[10] = uint8_t(c.tableAdr);
    p[11] = uint8_t(c.tableAdr >> 8);
    // This copies offsets 12-25 of the fixed layout that dma.h asserts: repCount through spare,
    // including the mode bits, dmaActive, the HDMA flags and offIndex.
    std::memcpy(p + 12, &c.repCount, kDmaChannelImageSize - 12);  // byte fields only
  }
  uint8_t* t = out + kDmaChannels * kDmaChannelImageSize;
  for (int i = 0; i < 4; i++) t[i] = uint8_t(dma->dma_wait >> (8 * i));
  t[4] = dma->dma_busy;
}

// This mirrors dma_save_image. Quota, scheduled, hdma_init_pending and replay_live_mask are not
// part of the image and are left as they were.
void dma_load_image(Dma* dma, const uint8_t in[kDmaStateSize]) {
  for (int ch = 0; ch < kDmaChannels; ch++) {
    DmaChannel& c = dma->channels[ch];
    const uint8_t* p = in + ch * kDmaChannelImageSize;
    c.bAdr = p[0];
    c.pad1 = p[1];
    c.aAdr = uint16_t(p[2] | p[3] << 8);
    c.aBank = p[4];
    c.pad5 = p[5];
    c.size = uint16_t(p[6] | p[7] << 8);
    c.indBank = p[8];
    c.pad9 = p[9];
    c.tableAdr = uint16_t(p[10] | p[11] << 8);
    std::memcpy(&c.repCount, p + 12, kDmaChannelImageSize - 12);
  }
  const uint8_t* t = in + kDmaChannels * kDmaChannelImageSize;
  // Casting t[3] before the shift keeps bit 31 out of signed int arithmetic.
  dma->dma_wait = uint32_t(t[0] | t[1] << 8 | t[2] << 16 | uint32_t(t[3]) << 24);
  dma->dma_busy = t[4];
  // The $420C history behind the loaded state is unknown; the replay falls
  // back to the live enable until the next write.
  dma->line0_known = 0;
  // A loaded state never resumes in the middle of a renderer replay.
  dma->replaying = 0;
}
