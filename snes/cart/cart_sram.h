#pragma once
// Battery RAM beyond what a cartridge's header declares: a mod's plugin may
// keep data in room the original board never had.
#include <cstdint>

// Asked by the loader for every cartridge. A size above the one the header
// gives replaces it, rounded up to a power of two (the address decoder
// mirrors by masking) and held to the loader's 1 MiB. Null: the header's.
using CartSramSizeQuery = uint32_t (*)();
extern CartSramSizeQuery g_cart_sram_size_query;

// The size a cartridge gets: the header's, or the query's when larger.
uint32_t cart_sram_size_with_query(uint32_t declared, uint32_t limit);
