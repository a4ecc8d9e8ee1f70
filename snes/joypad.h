#pragma once
// Controller ports: serial reads through $4016/$4017, the strobe latch,
// multitaps and the automatic joypad read.
#include <cstdint>

struct Snes;

void joypad_reset_ports();
void joypad_set_multitap(bool port1, bool port2);
int joypad_seat_count();
void joypad_set_seat(int seat, uint16_t state);
void joypad_strobe(Snes* snes, uint8_t value);
uint8_t joypad_serial_read(Snes* snes, int port);
void joypad_auto_read(Snes* snes);
uint8_t joypad_auto_result(Snes* snes, uint16_t addr);  // $4218..$421F
void joypad_set_io_pins(uint8_t value);
uint16_t joypad_bit_reverse(uint16_t state);
