/*
 * Models the two controller ports: serial reads through $4016/$4017, the strobe that latches seat
 * states, an optional multitap on either port, and the automatic read behind $4218-$421F. All of
 * it lives in the shared g_ports record, next to the pad fields of Snes. Without any multitap,
 * seats 0 and 1 are refreshed from snes->pad1 and pad2 at each latch. Read positions are kept per
 * port and per I/O-pin level, so each half of a multitap shifts on its own.
 */
#include "snes/joypad.h"

#include <cstring>

#include "snes/snes.h"

PortState g_ports;

namespace {

// Port 0 follows bit 6 of the I/O pins, port 1 bit 7.
bool pin_high(int port) { return g_ports.io_pins & (port == 0 ? 0x40 : 0x80); }

// Seat wired to a data line (0 or 1) of a port, or -1 when unconnected.
int seat_on_line(int port, int line) {
  if (!g_ports.multitap[port]) {
    if (line == 1) return -1;
    if (port == 0) return 0;
    return g_ports.multitap[0] ? 4 : 1;
  }
  int base = port == 0 ? 0 : (g_ports.multitap[0] ? 4 : 1);
  int seat = base + (pin_high(port) ? 0 : 2);
  return line == 0 ? seat : seat + 1;
}

void latch(Snes* snes) {
  // With a multitap, seats keep what joypad_set_seat stored.
  if (!g_ports.multitap[0] && !g_ports.multitap[1]) {
    g_ports.seat[0] = snes->pad1;
    g_ports.seat[1] = snes->pad2;
  }
  memcpy(g_ports.latched, g_ports.seat, sizeof g_ports.latched);
  snes->pad_latch1 = g_ports.seat[0];
  snes->pad_latch2 = g_ports.seat[1];
  snes->pad_shift1 = snes->pad_shift2 = 0;
  memset(g_ports.read_pos, 0, sizeof g_ports.read_pos);
}

uint8_t line_bit(Snes* snes, int port, int line) {
  int seat = seat_on_line(port, line);
  if (seat < 0) return 0;
  if (snes->pad_strobe & 1) {
    if (g_ports.multitap[port]) return line == 0 ? 0 : 1;
    uint16_t live = seat == 0 ? snes->pad1 : seat == 1 ? snes->pad2 : g_ports.seat[seat];
    return live & 1;
  }
  uint8_t k = g_ports.read_pos[port][pin_high(port) ? 1 : 0];
  // Bits 0-15 come from the latched state, low bit first. A multitap's 17th read reports whether
  // the seat is connected, and any later read gives 1.
  if (k < 16) return (g_ports.latched[seat] >> k) & 1;
  if (k == 16 && g_ports.multitap[port]) return g_ports.connected[seat] ? 1 : 0;
  return 1;
}

}  // namespace

// Mirrors the 16 bits, so 0x0001 becomes 0x8000.
uint16_t joypad_bit_reverse(uint16_t state) {
  uint16_t out = 0;
  for (int i = 0; i < 16; i++)
    if (state & (1u << i)) out |= uint16_t(0x8000u >> i);
  return out;
}

void joypad_reset_ports() {
  // Only the multitap switches survive the reset, and every seat comes back marked connected.
  bool tap0 = g_ports.multitap[0], tap1 = g_ports.multitap[1];
  memset(&g_ports, 0, sizeof g_ports);
  g_ports.multitap[0] = tap0;
  g_ports.multitap[1] = tap1;
  for (bool& c : g_ports.connected) c = true;
}

void joypad_set_multitap(bool port1, bool port2) {
  g_ports.multitap[0] = port1;
  g_ports.multitap[1] = port2;
}

int joypad_seat_count() { return 2 + (g_ports.multitap[0] ? 3 : 0) + (g_ports.multitap[1] ? 3 : 0); }

void joypad_set_seat(int seat, uint16_t state) {
  if (seat >= 0 && seat < kMaxSeats) g_ports.seat[seat] = state & 0x0FFF;
}

void joypad_set_io_pins(uint8_t value) { g_ports.io_pins = value & 0xC0; }

void joypad_strobe(Snes* snes, uint8_t value) {
  uint8_t bit = value & 1;
  // Writing 1 latches every time; writing 0 latches only on the falling edge from 1.
  if (bit == 1 || bit != snes->pad_strobe) latch(snes);
  snes->pad_strobe = bit;
}

uint8_t joypad_serial_read(Snes* snes, int port) {
  uint8_t result = uint8_t(line_bit(snes, port, 0) | (line_bit(snes, port, 1) << 1));
  if (!(snes->pad_strobe & 1)) {
    // Positions advance only while the strobe is low; they stop at 255, and the plain-pad shift
    // counters stop at 16.
    uint8_t& k = g_ports.read_pos[port][pin_high(port) ? 1 : 0];
    if (k < 255) k++;
    if (!g_ports.multitap[port]) {
      uint8_t& shift = port == 0 ? snes->pad_shift1 : snes->pad_shift2;
      if (shift < 16) shift++;
    }
  }
  return result;
}

void joypad_auto_read(Snes* snes) {
  latch(snes);
  for (int port = 0; port < 2; port++) {
    int s1 = seat_on_line(port, 0);
    int s2 = seat_on_line(port, 1);
    g_ports.auto_result[port] = s1 >= 0 ? joypad_bit_reverse(g_ports.latched[s1]) : 0;
    g_ports.auto_result[port + 2] = s2 >= 0 ? joypad_bit_reverse(g_ports.latched[s2]) : 0;
    // Setting the position to 16 makes later serial reads continue past the 16 bits already read.
    g_ports.read_pos[port][pin_high(port) ? 1 : 0] = 16;
  }
  g_ports.auto_valid = true;
}

uint8_t joypad_auto_result(Snes* snes, uint16_t addr) {
  // Two bytes per result, low byte first: $421B is the high byte of index 1. Without multitaps the
  // value comes live from pad1 and pad2, not from the last automatic read.
  int index = (addr - 0x4218) >> 1;
  uint16_t value;
  if (!g_ports.multitap[0] && !g_ports.multitap[1]) {
    value = index == 0 ? joypad_bit_reverse(snes->pad1) : index == 1 ? joypad_bit_reverse(snes->pad2) : 0;
  } else {
    value = g_ports.auto_valid ? g_ports.auto_result[index] : 0;
  }
  return (addr & 1) ? uint8_t(value >> 8) : uint8_t(value);
}
