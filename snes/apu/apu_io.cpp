// The unit's memory map as the SPC700 sees it: the boot ROM overlay and the
// I/O registers $F0-$FF (timers, ports, S-DSP address and data).
#include "snes/apu/apu.h"
#include "snes/apu/apu_bus.h"
#include "snes/apu/apu_port_log.h"
#include "snes/apu/sdsp.h"

// The published 64-byte boot program of the SNES audio unit: clears the zero
// page, announces $BBAA on ports 0-1 and runs the upload handshake. Its last
// two bytes are the reset vector, $FFC0.
const uint8_t kApuIplRom[kApuIplSize] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

uint8_t apu_bus_read_special(Apu* apu, uint16_t addr) {
  if (apu->flat_memory) return apu->ram[addr];
  if (addr >= kApuIplBase) return apu->ipl_enabled ? kApuIplRom[addr - kApuIplBase] : apu->ram[addr];
  switch (addr) {
    case 0xF2:
      return apu->dsp_addr;
    case 0xF3:
      return sdsp_read(&apu->dsp, apu->dsp_addr & 0x7F);
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
      apu_port_log_spc_read(uint8_t(addr - 0xF4), apu->in_ports[addr - 0xF4], apu->apu_cycles >> 5);
      return apu->in_ports[addr - 0xF4];
    case 0xF8:
    case 0xF9:
      return apu->aux[addr - 0xF8];
    case 0xFD:
    case 0xFE:
    case 0xFF: {
      apu_timers_settle(apu);
      ApuTimer& t = apu->timer[addr - 0xFD];
      uint8_t value = t.output;
      t.output = 0;
      return value;
    }
    default:  // $F0, $F1 and the timer targets are write-only
      return 0;
  }
}

void apu_bus_write_io(Apu* apu, uint16_t addr, uint8_t value) {
  apu->ram[addr] = value;
  if (apu->flat_memory) return;
  switch (addr) {
    case 0xF1:
      apu_timers_settle(apu);
      for (int n = 0; n < 3; n++) {
        uint8_t on = (value >> n) & 1;
        ApuTimer& t = apu->timer[n];
        if (on && !t.enabled) {
          t.stage = 0;
          t.output = 0;
        }
        t.enabled = on;
      }
      if (value & 0x10) apu->in_ports[0] = apu->in_ports[1] = 0;
      if (value & 0x20) apu->in_ports[2] = apu->in_ports[3] = 0;
      apu->ipl_enabled = (value >> 7) & 1;
      break;
    case 0xF2:
      apu->dsp_addr = value;
      break;
    case 0xF3:
      // Addresses $80-$FF mirror the registers for reads but ignore writes.
      if (!(apu->dsp_addr & 0x80)) sdsp_write(&apu->dsp, apu->dsp_addr, value);
      break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
      if (apu->out_ports[addr - 0xF4] != value)
        apu_port_log_add(kApuPortSpcWrite, uint8_t(addr - 0xF4), value, apu->apu_cycles >> 5);
      apu->out_ports[addr - 0xF4] = value;
      break;
    case 0xF8:
    case 0xF9:
      apu->aux[addr - 0xF8] = value;
      break;
    case 0xFA:
    case 0xFB:
    case 0xFC:
      apu_timers_settle(apu);
      apu->timer[addr - 0xFA].target = value;
      break;
    default:  // $F0 and the output counters keep only the RAM copy
      break;
  }
}

uint8_t apu_spc_read(Apu* apu, uint16_t addr) { return spc_read(apu, addr); }
void apu_spc_write(Apu* apu, uint16_t addr, uint8_t value) { spc_write(apu, addr, value); }
