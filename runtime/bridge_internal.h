#pragma once
// Pieces of the bridge shared by its source files.
#include <cstdint>

#include "runtime/bridge.h"
#include "snes/interp.h"

namespace bridge_detail {

// The bus callbacks every slice's interpreter uses.
uint8_t bus_read(void* ctx, uint32_t addr24);
void bus_write(void* ctx, uint32_t addr24, uint8_t value);
bool bus_read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out);
bool bus_write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t value, int rmw);

// Instruction length with 8-bit immediates, and the width-dependent extra.
int instruction_length(uint8_t op, uint8_t mf, uint8_t xf);

// "interp@$XXXXXX", from a fixed table of static names.
const char* slice_name(uint32_t pc24);

int32_t current_frame();

}  // namespace bridge_detail
