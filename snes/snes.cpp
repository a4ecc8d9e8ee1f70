// The console record, its creation and reset, and the console bus.
#include "snes/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/cart/cart.h"
#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/chips.h"
#include "snes/cpu/cpu_state.h"
#include "snes/io_regs.h"
#include "snes/joypad.h"
#include "snes/scheduler.h"
#include "snes/title_hooks.h"

uint8_t g_ram[kWramSize];
Snes g_snes;
CpuState g_cpu;
bool interp_active = false;
const TitleHooks* g_title_hooks = nullptr;
WramWriteObserver g_wram_write_observer = nullptr;
const uint8_t* g_offrails_rom = nullptr;
ConsoleCreateHook g_console_create_hook = nullptr;

namespace {

// Installed as g_dma_time_hook by snes_create. It charges a DMA's cost to the CPU's master clock,
// then runs the scanline scheduler up to that clock, so NMI, IRQ and joypad events that fall
// inside the transfer are raised before the CPU resumes.
void dma_time_default(uint32_t cost) {
  g_cpu.master_clock += cost;
  snes_catch_up(&g_snes, g_cpu.master_clock);
}

// Every work-RAM store on the console bus passes through here. The tag tells the observer which
// path made the store.
void notify_wram(uint32_t offset, uint8_t value, const char* tag) {
  if (g_wram_write_observer) g_wram_write_observer(offset, value, tag);
}

// Runs at console creation and at every reset. It zeroes the whole 24-byte image, then sets bytes
// 7, 18 and 20 to 22 to 1.
void reset_legacy_image(Snes* snes) {
  memset(snes->cpu_image, 0, sizeof snes->cpu_image);
  snes->cpu_image[7] = 1;
  snes->cpu_image[18] = 1;
  snes->cpu_image[20] = snes->cpu_image[21] = snes->cpu_image[22] = 1;
}

}  // namespace

void cpu_state_init(CpuState* cpu, uint8_t* wram) {
  memset(cpu, 0, sizeof *cpu);
  cpu->S = 0x01FF;
  cpu->P = 0x34;
  cpu->m = cpu->x = cpu->e = 1;
  cpu->I = 1;
  cpu->wram = wram;
}

uint8_t cpu_pack_p(const CpuState* c) { return cpu_regs_pack_p(*c); }

// P is not stored straight from the argument. It is rebuilt from the separate flags, so P always
// holds whatever cpu_regs_pack_p makes of them.
void cpu_unpack_p(CpuState* c, uint8_t p) {
  cpu_regs_load_p(*c, p);
  c->P = cpu_regs_pack_p(*c);
}

void snes_set_pal(Snes* snes, bool pal) { ppu_set_pal(snes->ppu, pal); }

void snes_post_reset_image(Snes* snes) {
  snes->cpu_image[6] = 0xFF;
  snes->cpu_image[7] = 0x01;
  snes->cpu_image[10] = snes->cpu_image[11] = 0;
  for (int i = 19; i <= 22; i++) snes->cpu_image[i] = 0;
  snes->cpu_image[18] = 1;
}

// Everything works on the process-wide g_snes, and the memset also clears its chip pointers. The
// APU comes from a function-local static, so only the first call creates it. The PPU and DMA unit
// are made again on every call, and the cartridge is freed and cleared before it is reattached. On
// a failed load the function returns false with the chips already attached and no reset done.
bool snes_create(const uint8_t* image, size_t size) {
  Snes* snes = &g_snes;
  memset(snes, 0, sizeof *snes);
  snes->wram = g_ram;
  reset_legacy_image(snes);
  // The console is created once per process; a second creation reuses the chips.
  static Apu* apu = apu_create();
  snes->apu = apu;
  // A console made again powers on as the first one did: the registers a
  // reset keeps (the SPC700's X, Y and SP) start from zero again.
  if (apu) apu->spc.X = apu->spc.Y = apu->spc.SP = 0;
  snes->ppu = ppu_create();
  snes->dma = dma_create();
  cart_free(&g_cart);
  memset(&g_cart, 0, sizeof g_cart);
  snes->cart = &g_cart;
  g_cart.snes = snes;
  io_regs_init();
  // Each creation puts back the default DMA timing hook, whatever was installed before.
  g_dma_time_hook = dma_time_default;
  cpu_state_init(&g_cpu, g_ram);
  g_cart.clock = &g_cpu.coproc_clock;

  if (image) {
    if (!snes_load(snes, image, size)) return false;
    g_offrails_rom = g_cart.rom;
    // Both hooks run after the ROM is loaded and before the reset, so they can see g_cart.rom but
    // not post-reset state.
    if (g_console_create_hook) g_console_create_hook();
    if (g_title_hooks && g_title_hooks->on_console_create) g_title_hooks->on_console_create();
    snes_reset(snes, true);
    // The audio sync and the scheduler both start at the CPU's clock after the reset. As a result,
    // the first snes_catch_up owes no cycles.
    apu_sync_reset(g_cpu.master_clock);
    snes->cycles = g_cpu.master_clock;
    snes_post_reset_image(snes);
  } else {
    // A dummy console gets an unknown cartridge with no ROM and skips the reset, resetting only
    // the PPU and DMA unit.
    cart_load(&g_cart, CART_UNKNOWN, nullptr, 0, 2048);
    ppu_reset(snes->ppu);
    dma_reset(snes->dma);
  }
  return true;
}

void snes_reset(Snes* snes, bool clear_wram) {
  cart_reset(snes->cart);
  reset_legacy_image(snes);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  // Without clear_wram, work RAM survives the reset while every other console field below is set
  // again.
  if (clear_wram) memset(g_ram, 0, sizeof g_ram);
  snes->h_timer = snes->v_timer = 0x1FF;
  snes->wram_port = 0;
  snes->hpos = snes->vpos = 0;
  snes->apu_catch_up = 0;
  snes->h_irq_enabled = snes->v_irq_enabled = snes->nmi_enabled = 0;
  snes->in_nmi = snes->irq_flag = snes->nmi_flag = snes->in_vblank = 0;
  snes->auto_joy_enabled = 0;
  snes->auto_joy_timer = 0;
  snes->pad_strobe = 0;
  snes->pad_shift1 = snes->pad_shift2 = 0;
  snes->pad_latch1 = snes->pad_latch2 = 0;
  snes->wrio_latch = 0;
  // The arithmetic results match their operands: 0xFF × 0xFF = 65025 = 0xFE01, and 0xFFFF / 0xFF =
  // 257 = 0x0101.
  snes->mul_a = 0xFF;
  snes->mul_result = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->quotient = 0x0101;
  joypad_reset_ports();
}

// r is the low byte of a $21xx address. 0x00–0x3F goes to the PPU and 0x40–0x7F to the APU ports
// at their full $21xx address. Only 0x80 returns work RAM, and every other value reads as 0.
uint8_t snes_read_b(Snes* snes, uint8_t r) {
  if (r < 0x40) return ppu_read(snes->ppu, r);
  if (r < 0x80) return apu_port_read(uint16_t(0x2100 | r));
  if (r == 0x80) {
    uint8_t v = g_ram[snes->wram_port];
    // The port address wraps at 17 bits: a read at 0x1FFFF leaves the port at 0.
    snes->wram_port = (snes->wram_port + 1) & 0x1FFFF;
    return v;
  }
  return 0;
}

void snes_write_b(Snes* snes, uint8_t r, uint8_t value) {
  if (r < 0x40) {
    ppu_write(snes->ppu, r, value);
  } else if (r < 0x80) {
    apu_port_write(uint16_t(0x2100 | r), value);
  } else if (r == 0x80) {
    g_ram[snes->wram_port] = value;
    notify_wram(snes->wram_port, value, "wmdata");
    snes->wram_port = (snes->wram_port + 1) & 0x1FFFF;
  } else if (r == 0x81) {
    snes->wram_port = (snes->wram_port & 0x1FF00) | value;
  } else if (r == 0x82) {
    snes->wram_port = (snes->wram_port & 0x100FF) | (uint32_t(value) << 8);
  } else if (r == 0x83) {
    snes->wram_port = (snes->wram_port & 0x0FFFF) | (uint32_t(value & 1) << 16);
  }
}

// Banks 0x7E and 0x7F map the full 128 KiB; for example, 0x7F1234 reads offset 0x11234. Other
// banks with bit 6 set go to the cartridge. In the remaining banks, the low 8 KiB mirrors the
// first 8 KiB of work RAM, and register ranges are decoded before the cartridge fallback.
uint8_t snes_read(Snes* snes, uint32_t addr) {
  uint8_t bank = uint8_t(addr >> 16);
  uint16_t o = uint16_t(addr);
  if (bank == 0x7E || bank == 0x7F) return g_ram[((bank & 1) << 16) | o];
  if (bank & 0x40) return cart_read(snes->cart, bank, o);
  if (o < 0x2000) return g_ram[o];
  if (o >= 0x2100 && o < 0x2200) return snes_read_b(snes, uint8_t(o));
  if (o == 0x4016 || o == 0x4017 || (o >= 0x4200 && o < 0x4220)) return snes_read_reg(snes, o);
  if (o >= 0x4300 && o < 0x4380) return dma_read(snes->dma, o);
  return cart_read(snes->cart, bank, o);
}

void snes_write(Snes* snes, uint32_t addr, uint8_t value) {
  uint8_t bank = uint8_t(addr >> 16);
  uint16_t o = uint16_t(addr);
  if (bank == 0x7E || bank == 0x7F) {
    uint32_t off = ((bank & 1) << 16) | o;
    g_ram[off] = value;
    notify_wram(off, value, "snes_write");
  } else if (bank & 0x40) {
    // cartridge only
  } else if (o < 0x2000) {
    g_ram[o] = value;
    notify_wram(o, value, "snes_write_mirror");
  } else if (o >= 0x2100 && o < 0x2200) {
    snes_write_b(snes, uint8_t(o), value);
  } else if ((o >= 0x4200 && o < 0x4220) || o == 0x4016) {
    snes_write_reg(snes, o, value);
  } else if (o >= 0x4300 && o < 0x4380) {
    dma_write(snes->dma, o, value);
    if (snes->cart->type == CART_SDD1 && g_sdd1_dma_observer) g_sdd1_dma_observer(o, value);
  }
  // The cartridge sees every store, including those to work RAM, the mirror and the registers
  // decoded above.
  cart_write(snes->cart, bank, o, value);
}
