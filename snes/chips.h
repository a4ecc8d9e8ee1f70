#pragma once
// The chips behind the console bus, as the bus and the scheduler call them.
#include "snes/apu/apu_sync.h"
#include "snes/dma/dma.h"
#include "snes/ppu/ppu.h"
