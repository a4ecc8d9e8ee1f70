#pragma once
// The cartridge: the loaded ROM image, battery RAM and the board's mapping.
#include <cstddef>
#include <cstdint>

struct Snes;

enum CartType : uint8_t {
  CART_UNKNOWN = 0,
  CART_LOROM = 1,
  CART_HIROM = 2,
  CART_SUPERFX = 3,
  CART_CX4 = 4,
  CART_DSP1 = 5,
  CART_DSP1_HIROM = 6,
  CART_SA1 = 7,
  CART_SDD1 = 8,
};

const char* cart_type_name(uint8_t type);

struct Cart {
  Snes* snes;
  uint8_t type;
  uint8_t* rom;
  uint32_t rom_size;       // power of two >= 32 KiB
  uint32_t rom_file_size;  // as loaded, after a copier header was removed
  uint8_t* sram;
  uint32_t sram_size;
  uint64_t* clock;  // master clock coprocessors catch up to
  uint32_t last_address;
  void* superfx;
  void* cx4;
  void* dsp1;
  void* sa1;
  void* sdd1;
  uint8_t pal;
};

struct CartHeader {
  int header_version;
  char title[22];
  uint8_t map_high, map_low;
  uint8_t coprocessor, chips;
  uint32_t declared_rom_size;  // 0 when the shift leaves 32 bits
  uint32_t declared_ram_size;
  uint8_t region;
  uint8_t maker;
  uint8_t version;
  uint16_t checksum_complement;
  uint16_t checksum;
  char maker_code[3];
  char game_code[5];
  uint32_t flash_size;
  uint32_t ex_ram_size;
  uint8_t special_version;
  uint8_t sub_type;
  uint16_t reset_vector;
  int16_t score;
  bool pal;
  uint8_t guessed_type;
};

// Candidate header positions in the order they are scored.
constexpr uint32_t kHeaderCandidates[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};

void cart_read_header(const uint8_t* image, size_t size, uint32_t pos, CartHeader* h);
int16_t cart_score_header(const uint8_t* image, size_t size, uint32_t pos, CartHeader* h);
// Index (0..3) of the winning candidate; fills h with its header.
int cart_choose_header(const uint8_t* image, size_t size, CartHeader* h);

bool snes_load(Snes* snes, const uint8_t* image, size_t size);
void cart_load(Cart* cart, uint8_t type, const uint8_t* rom, uint32_t rom_size, uint32_t sram_size);
void cart_free(Cart* cart);
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset);
void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
const uint8_t* cart_rom_pointer(const Cart* cart, uint8_t bank, uint16_t offset);
void cart_catch_up(Cart* cart, uint64_t clock);
void cart_reset(Cart* cart);
// The coprocessor's interrupt line towards the CPU (false without one).
bool cart_irq_line(const Cart* cart);
inline void cart_set_last_address(Cart* cart, uint8_t bank, uint16_t offset) {
  cart->last_address = (uint32_t(bank) << 16) | offset;
}
// Reset vector of the loaded image ($00:FFFC through the ROM mapping).
uint16_t cart_reset_vector(Cart* cart);

extern Cart g_cart;
