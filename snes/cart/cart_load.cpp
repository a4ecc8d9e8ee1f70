// Cartridge loading: header scoring, copier headers, board detection,
// padding and battery-RAM sizing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/cart/cart.h"
#include "snes/cart/cart_sram.h"
#include "snes/coproc/coproc.h"
#include "snes/snes.h"

// The program-wide cartridge instance.
Cart g_cart;

namespace {

// Largest image accepted. The biggest boards address 8 MiB of ROM; anything
// far beyond that is not a cartridge and would only cost memory to pad.
constexpr size_t kMaxImageSize = 16u * 1024 * 1024 + 512;
// Largest battery RAM a header may ask for. Real boards carry at most a few
// hundred KiB; a corrupt size byte could otherwise demand gigabytes.
constexpr uint32_t kMaxSramSize = 1024 * 1024;

// 1 KiB shifted left by the low five bits: 8 gives 256 KiB. Values of 22 and up reach 2^32, and
// those return 0.
uint32_t size_from_byte(uint8_t b) {
  uint64_t v = uint64_t(1024) << (b & 31);
  return v > 0xFFFFFFFFull ? 0 : uint32_t(v);
}

// out must hold n + 1 bytes for the terminator. Bytes outside printable ASCII become '.'.
void sanitise(char* out, const uint8_t* in, int n) {
  for (int i = 0; i < n; i++) out[i] = (in[i] >= 0x20 && in[i] <= 0x7E) ? char(in[i]) : '.';
  out[n] = 0;
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The sound-driver handshake of some games races the audio unit; swapping two
// SPC700 instructions makes it robust to our port timing.
const uint8_t kHandshake[15] = {0x2F, 0x1E, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4,
                                0xD0, 0x10, 0xCB, 0xF4, 0xE4, 0xF5, 0xD6};
// Written over bytes 10-13 of a match of kHandshake.
const uint8_t kHandshakeFix[4] = {0xE4, 0xF5, 0xCB, 0xF4};

// Only the first match is patched. The cheap first-byte test skips most positions before memcmp
// runs.
void patch_handshake(uint8_t* rom, uint32_t n) {
  if (n < 17) return;
  for (uint32_t i = 0; i <= n - 17; i++) {
    if (rom[i] == kHandshake[0] && memcmp(rom + i, kHandshake, sizeof kHandshake) == 0) {
      memcpy(rom + i + 10, kHandshakeFix, sizeof kHandshakeFix);
      printf("[cart] sound-driver handshake patched at ROM offset $%06X\n", i + 10);
      return;
    }
  }
}

}  // namespace

// The array is indexed by the CartType value; anything past CART_SDD1 gives "unknown".
const char* cart_type_name(uint8_t type) {
  static const char* const names[] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                      "dsp1",    "dsp1_hirom", "sa1", "sdd1"};
  return type <= CART_SDD1 ? names[type] : "unknown";
}

// Reads the block at pos, bytes up to p+61, and for version 2 and 3 headers also the 16 bytes
// before it. size is not checked here: cart_choose_header only calls it when the image reaches far
// enough for that candidate.
void cart_read_header(const uint8_t* image, size_t size, uint32_t pos, CartHeader* h) {
  (void)size;
  memset(h, 0, sizeof *h);
  const uint8_t* p = image + pos;
  h->maker = p[26];
  h->header_version = h->maker == 0x33 ? 3 : (p[20] == 0 ? 2 : 1);
  sanitise(h->title, p, 21);
  h->map_high = p[21] >> 4;
  h->map_low = p[21] & 15;
  h->coprocessor = p[22] >> 4;
  h->chips = p[22] & 15;
  h->declared_rom_size = size_from_byte(p[23]);
  h->declared_ram_size = size_from_byte(p[24]);
  h->region = p[25];
  h->version = p[27];
  h->checksum_complement = le16(p + 28);
  h->checksum = le16(p + 30);
  if (h->header_version == 3) {
    sanitise(h->maker_code, p - 16, 2);
    sanitise(h->game_code, p - 14, 4);
    h->flash_size = size_from_byte(p[-4]);
    h->ex_ram_size = size_from_byte(p[-3]);
    h->special_version = p[-2];
  }
  if (h->header_version >= 2) h->sub_type = p[-1];
  h->reset_vector = le16(p + 60);
  h->pal = (h->region >= 2 && h->region <= 12) || h->region == 17;
  // Positions below $9000 are the two candidates nearest the start, so they count as lorom and the
  // others as hirom.
  h->guessed_type = pos < 0x9000 ? CART_LOROM : CART_HIROM;
}

// Adds small rewards and penalties for fields that look plausible. The reset vector is followed to
// a file offset: for pos $FFC0 and vector $8000, f = $8000. A target past the image's end costs 15
// or 24 points.
int16_t cart_score_header(const uint8_t* image, size_t size, uint32_t pos, CartHeader* h) {
  cart_read_header(image, size, pos, h);
  int score = 0;
  score += (h->map_low <= 3 || h->map_low == 5) ? 5 : -2;
  score += (h->coprocessor >= 6 && h->coprocessor <= 13) ? -2 : 5;
  score += (h->chips == 7 || h->chips == 8 || h->chips >= 11) ? -2 : 5;
  score += (uint32_t(h->checksum_complement) + h->checksum == 0xFFFF) ? 8 : -6;
  score += h->region <= 0x14 ? 5 : -2;
  score += h->reset_vector >= 0x8000 ? 8 : -20;
  bool speed_plausible = h->map_high == 2 || h->map_high == 3;
  size_t f = size_t(pos) - 0x7FC0 + (h->reset_vector & 0x7FFF);
  if (f < size) {
    uint8_t op = image[f];
    if (op == 0x78 || op == 0x18)
      score += speed_plausible ? 11 : 2;
    else
      score += speed_plausible ? 5 : -4;
    if (op == 0x4C || op == 0x5C || op == 0x9C) score += 3;
    if (op == 0x00 || op == 0xFF || op == 0xDB) score -= 6;
  } else {
    score += speed_plausible ? -9 : -18;
    score -= 6;
  }
  h->score = int16_t(score);
  return h->score;
}

// Candidates too short for the image score -50. best starts at candidate 0 with a floor of 0, and
// only a strictly higher score replaces it, so ties keep the earlier candidate and candidate 0
// wins when no score is above 0. For example, scores {-3, 10, 10, 2} give 1.
int cart_choose_header(const uint8_t* image, size_t size, CartHeader* h) {
  const size_t needed[4] = {0x8000, 0x8200, 0x10000, 0x10200};
  CartHeader headers[4];
  int scores[4];
  for (int i = 0; i < 4; i++) {
    if (size >= needed[i]) {
      scores[i] = cart_score_header(image, size, kHeaderCandidates[i], &headers[i]);
    } else {
      memset(&headers[i], 0, sizeof headers[i]);
      scores[i] = -50;
    }
  }
  int best = 0;
  int best_value = scores[0] > 0 ? scores[0] : 0;
  for (int i = 1; i < 4; i++) {
    if (scores[i] > best_value) {
      best = i;
      best_value = scores[i];
    }
  }
  *h = headers[best];
  return best;
}

CartSramSizeQuery g_cart_sram_size_query = nullptr;

// The hook can only raise the size, never lower it. The wanted size is rounded up to a power of
// two from 1 KiB and stops at limit: 3000 gives 4096.
uint32_t cart_sram_size_with_query(uint32_t declared, uint32_t limit) {
  uint32_t wanted = g_cart_sram_size_query ? g_cart_sram_size_query() : 0;
  if (wanted <= declared) return declared;
  uint32_t size = 1024;
  while (size < wanted && size < limit) size <<= 1;
  printf("[snes_load] cartridge RAM of %u bytes for a mod (the header gives %u)\n", size, declared);
  return size;
}

bool snes_load(Snes* snes, const uint8_t* image, size_t size) {
  if (size < 0x8000) {
    printf("Failed to load rom: rom to small (%d bytes)\n", int(size));
    return false;
  }
  if (size > kMaxImageSize) {
    printf("Failed to load rom: rom too large (%zu bytes)\n", size);
    return false;
  }
  CartHeader h;
  int which = cart_choose_header(image, size, &h);
  // Candidates 1 and 3 sit 512 bytes past 0 and 2, so a copier header is stripped.
  if (which == 1 || which == 3) {
    image += 512;
    size -= 512;
  }

  uint8_t type = h.guessed_type;
  if (h.coprocessor == 1) {
    type = CART_SUPERFX;
  } else if (h.coprocessor == 3) {
    type = CART_SA1;
  } else if (h.coprocessor == 15 && h.sub_type == 0x10) {
    type = CART_CX4;
  } else if (h.coprocessor == 0 && (h.chips == 3 || h.chips == 5)) {
    if (h.map_high == 2 && h.map_low == 0 && h.chips == 3) {
      type = CART_DSP1;
    } else if (strcmp(h.title, "SUPER MARIO KART     ") == 0 && h.map_high == 3 &&
               h.map_low == 1 && h.chips == 5) {
      type = CART_DSP1_HIROM;
    } else {
      printf("Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n",
             h.map_high * 16 + h.map_low, h.coprocessor * 16 + h.chips);
      return false;
    }
  } else if (h.coprocessor == 15) {
    printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xE2\x80\x94 its register "
           "window is unbacked; expect off-rails reads.\n",
           h.sub_type);
  }
  // Checked last, so it overrides any type chosen above.
  if ((h.coprocessor == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33) ||
      strncmp(h.title, "STAR OCEAN", 10) == 0 || strncmp(h.title, "STREET FIGHTER ALPHA2", 21) == 0 ||
      strncmp(h.title, "STREET FIGHTER ZERO2", 20) == 0) {
    type = CART_SDD1;
  }
  printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.title,
         h.coprocessor, h.chips, h.maker, type);

  // n is the smallest power of two of at least 32 KiB that holds the image. With kMaxImageSize it
  // stays at or below 32 MiB.
  uint32_t n = 0x8000;
  while (n < size) n <<= 1;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(n));
  if (!buffer) {
    printf("Failed to load rom: out of memory (%u bytes)\n", n);
    return false;
  }
  memcpy(buffer, image, size);
  // Mirror the image up to the power of two: each set bit of the filled size
  // repeats the block just below it, as the address decoder of a real board would.
  uint32_t filled = uint32_t(size);
  // For example, with size $30000 and n $40000, bit $10000 is set, so $20000-$2FFFF is copied to
  // $30000 and filled reaches n.
  for (uint32_t bit = 1; filled < n; bit <<= 1) {
    if (filled & bit) {
      memcpy(buffer + filled, buffer + filled - bit, bit);
      filled += bit;
    }
  }

  // Battery RAM size by board type; 0 means none.
  uint32_t sram = 0;
  switch (type) {
    case CART_SUPERFX:
      if (h.header_version >= 3 && h.ex_ram_size > 1024 && h.ex_ram_size <= 256 * 1024)
        sram = h.ex_ram_size;
      else if (h.declared_ram_size > 1024)
        sram = h.declared_ram_size;
      else
        sram = 64 * 1024;
      break;
    case CART_CX4:
      sram = 0;
      break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
    case CART_SA1:
    case CART_SDD1:
      sram = h.declared_ram_size > 1024 ? h.declared_ram_size : 0;
      break;
    default:
      sram = h.chips == 0 ? 0 : h.declared_ram_size;
      break;
  }

  // The hook can enlarge the size first; the cap below still bounds the result.
  sram = cart_sram_size_with_query(sram, kMaxSramSize);
  if (sram > kMaxSramSize) {
    printf("[snes_load] header asks for %u bytes of cartridge RAM; limiting it to %u\n", sram, kMaxSramSize);
    sram = kMaxSramSize;
  }
  // cart_load takes its own copy, so the buffer is freed after.
  cart_load(snes->cart, type, buffer, n, sram);
  // Overwrites the padded size that cart_load stored with the size before padding.
  snes->cart->rom_file_size = uint32_t(size);
  snes->cart->pal = h.pal;
  snes_set_pal(snes, h.pal);
  free(buffer);
  return true;
}

void cart_free(Cart* cart) {
  // The coprocessor is detached before the ROM it may use is freed. The pointers are nulled and
  // the sizes zeroed, so a second call only frees null pointers.
  coproc_detach(cart);
  free(cart->rom);
  free(cart->sram);
  cart->rom = nullptr;
  cart->sram = nullptr;
  cart->rom_size = cart->rom_file_size = cart->sram_size = 0;
  cart->superfx = cart->cx4 = cart->dsp1 = cart->sa1 = cart->sdd1 = nullptr;
  cart->type = CART_UNKNOWN;
}

void cart_load(Cart* cart, uint8_t type, const uint8_t* rom, uint32_t rom_size, uint32_t sram_size) {
  // Releases any earlier cartridge first. At least one byte is allocated, so rom is never
  // requested with size 0. The patch runs before coproc_attach, so the coprocessor sees the
  // patched ROM.
  cart_free(cart);
  cart->type = type;
  cart->rom = static_cast<uint8_t*>(malloc(rom_size ? rom_size : 1));
  if (rom_size) memcpy(cart->rom, rom, rom_size);
  cart->rom_size = cart->rom_file_size = rom_size;
  cart->sram_size = sram_size;
  cart->sram = sram_size ? static_cast<uint8_t*>(calloc(sram_size, 1)) : nullptr;
  patch_handshake(cart->rom, rom_size);
  coproc_attach(cart);
}

void cart_reset(Cart* cart) { coproc_reset(cart); }

void cart_catch_up(Cart* cart, uint64_t clock) { coproc_catch_up(cart, clock); }

bool cart_irq_line(const Cart* cart) { return coproc_irq_line(cart); }

uint16_t cart_reset_vector(Cart* cart) {
  // Goes through cart_read, so the board's mapping decides which ROM bytes are read; the low byte
  // comes first.
  return uint16_t(cart_read(cart, 0, 0xFFFC) | (cart_read(cart, 0, 0xFFFD) << 8));
}
