// The controller-port block of a save state (58 bytes):
//   offset  width  content
//   0       16     current state of seats 0-7, 16-bit each
//   16      16     state latched at the last strobe, seats 0-7
//   32      2      multitap switch of ports 1 and 2
//   34      8      seat connected, seats 0-7
//   42      4      read position per port and I/O-pin level
//   46      8      automatic-read results JOY1-JOY4
//   54      1      automatic-read results valid
//   55      1      I/O pins (bits 6 and 7 of $4201)
//   56      2      zero
#include "snes/joypad_state.h"

#include "snes/snes.h"
#include "snes/state_stream.h"

static_assert(sizeof(PortState) == 56, "controller ports changed: place the new field in the block");

void joypad_ports_state(PortState* ports, StateStream* s) {
  uint8_t b[kPortBlockSize] = {};
  if (state_writing(s)) {
    memcpy(b, ports->seat, 16);
    memcpy(b + 16, ports->latched, 16);
    for (int p = 0; p < 2; p++) b[32 + p] = ports->multitap[p] ? 1 : 0;
    for (int i = 0; i < kMaxSeats; i++) b[34 + i] = ports->connected[i] ? 1 : 0;
    memcpy(b + 42, ports->read_pos, 4);
    memcpy(b + 46, ports->auto_result, 8);
    b[54] = ports->auto_valid ? 1 : 0;
    b[55] = ports->io_pins;
  }
  s->transfer(s, b, sizeof b);
  if (!state_applies(s)) return;
  memcpy(ports->seat, b, 16);
  memcpy(ports->latched, b + 16, 16);
  for (int p = 0; p < 2; p++) ports->multitap[p] = b[32 + p] != 0;
  for (int i = 0; i < kMaxSeats; i++) ports->connected[i] = b[34 + i] != 0;
  memcpy(ports->read_pos, b + 42, 4);
  memcpy(ports->auto_result, b + 46, 8);
  ports->auto_valid = b[54] != 0;
  ports->io_pins = b[55];
}
