// The S-DD1 on an S-DD1 board: graphics compressed by an encoder written
// here from the decoder's model, moved by DMA through the engine, and the
// bank mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/coproc/sdd1.h"
#include "snes/dma/dma.h"
#include "snes/snes.h"

namespace {

// ---- encoder ---------------------------------------------------------------
// The decoder reads one codeword whenever a bit generator starts a run; the
// encoder reserves the codeword at that moment and fills it in once the run's
// bits are known, emitting codewords in the order the decoder reads them.

struct Evolution {
  // code names the run generator a context feeds, so it picks the codeword length; next_mps and
  // next_lps are the context's next state once that generator's run ends without or with an LPS.
  uint8_t code, next_mps, next_lps;
};
// Indexed by status_[ctx]; every context starts in state 0 because status_ is zero-initialised.
constexpr Evolution kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// A codeword reserved in the decoder's reading order: a run of all MPS bits emits a single 0, and
// a run cut by an LPS emits 1 followed by g bits.
struct Codeword {
  uint8_t g;
  bool resolved = false;
  bool lps = false;
  uint8_t zeros = 0;  // MPS bits before the LPS
};

class Encoder {
 public:
  // The header's top two bits choose the plane layout and the next two the context bits; its low
  // nibble is not used.
  explicit Encoder(uint8_t header) : layout_(header & 0xC0), context_bits_(header & 0x30) {
    // The header's high nibble is the first output byte, and bit_pos_ 4 starts the codeword stream
    // in that byte's low nibble.
    out_.push_back(header & 0xF0);
    bit_pos_ = 4;
    // These start values make the first data bit go to plane 0 in every layout: 1^1 = 0; (7^1)+2 =
    // 8 & 7 = 0; (3^1)^2 = 0; and 0xC0 takes bit_counter_ & 7.
    plane_ = layout_ == 0x40 ? 7 : layout_ == 0x80 ? 3 : layout_ == 0xC0 ? 0 : 1;
  }

  // Call once per Encoder, since it appends to out_ and keeps the model's state.
  std::vector<uint8_t> encode(const std::vector<uint8_t>& data) {
    // One byte per pixel: each byte is sent least significant bit first.
    if (layout_ == 0xC0) {
      for (uint8_t b : data)
        for (int k = 0; k < 8; k++) put_data_bit((b >> k) & 1);
    } else {
      for (size_t i = 0; i < data.size(); i += 2) {
        // Other layouts take bytes in pairs and alternate between them from bit 7 down; an odd
        // length is padded with a zero byte.
        uint8_t a = data[i], b = i + 1 < data.size() ? data[i + 1] : 0;
        for (int k = 7; k >= 0; k--) {
          put_data_bit((a >> k) & 1);
          put_data_bit((b >> k) & 1);
        }
      }
    }
    // An open run has lps false, so it flushes as a single 0 bit.
    for (Codeword& c : pending_) c.resolved = true;  // open runs end in MPS bits the decoder never uses
    flush();
    out_.push_back(0);
    out_.push_back(0);
    return out_;
  }

 private:
  // Packs bits from the most significant end and starts a new byte only when the current one is
  // full.
  void put_stream_bit(unsigned bit) {
    if (bit_pos_ == 8) {
      out_.push_back(0);
      bit_pos_ = 0;
    }
    if (bit) out_.back() |= uint8_t(0x80 >> bit_pos_);
    bit_pos_++;
  }

  // Emits only from the front and stops at the first unresolved codeword, so a run that ends early
  // still waits for the earlier runs.
  void flush() {
    while (!pending_.empty() && pending_.front().resolved) {
      const Codeword c = pending_.front();
      pending_.erase(pending_.begin());
      // open_ holds indices into pending_, so removing the front shifts each open index down by
      // one; -1 stays as it is.
      for (int& slot : open_) slot = slot >= 0 ? slot - 1 : slot;
      if (!c.lps) {
        put_stream_bit(0);
        continue;
      }
      // Index i = 1 x with R[i] = zeros: x is the complement of the reversed count.
      unsigned rev = 0;
      // Example: g = 2 and zeros = 1 give rev = 2 and x = ~2 & 3 = 1, so the stream gets 1, 0, 1.
      // With g = 0 only the 1 is sent.
      for (unsigned b = 0; b < c.g; b++) rev |= ((c.zeros >> b) & 1u) << (c.g - 1 - b);
      unsigned x = ~rev & ((1u << c.g) - 1);
      put_stream_bit(1);
      for (int b = int(c.g) - 1; b >= 0; b--) put_stream_bit((x >> b) & 1);
    }
  }

  // One generator bit; returns whether the generator's run ended.
  bool generator_bit(unsigned g, unsigned bit) {
    // The first bit after a run ends reserves the next codeword, which fixes its place in the
    // output.
    if (open_[g] < 0) {
      pending_.push_back(Codeword{uint8_t(g)});
      open_[g] = int(pending_.size()) - 1;
      zeros_[g] = 0;
    }
    Codeword& c = pending_[size_t(open_[g])];
    bool ended;
    if (bit) {
      c.lps = true;
      c.zeros = uint8_t(zeros_[g]);
      ended = true;
    } else {
      // With no LPS the run ends after 2^g MPS bits, e.g. 8 for g = 3.
      ended = ++zeros_[g] == (1u << g);
    }
    if (ended) {
      c.resolved = true;
      open_[g] = -1;
      flush();
    }
    return ended;
  }

  // Picks the plane, builds a 5-bit context from that plane's history, and feeds gbit to the
  // context's generator.
  void put_data_bit(unsigned bit) {
    switch (layout_) {
      case 0x00: plane_ ^= 1; break;
      case 0x40:
        plane_ ^= 1;
        // Every 128 bits (one plane pair of a tile: 8 rows, 2 planes, 8 bits) moves to the next
        // pair: 0-1, 2-3, 4-5, 6-7.
        if (!(bit_counter_ & 0x7F)) plane_ = (plane_ + 2) & 7;
        break;
      case 0x80:
        plane_ ^= 1;
        // Here the layout alternates between pairs 0-1 and 2-3 only.
        if (!(bit_counter_ & 0x7F)) plane_ ^= 2;
        break;
      default: plane_ = bit_counter_ & 7; break;
    }
    uint16_t h = history_[plane_];
    // Plane parity goes in bit 4. With context bits 0x00, history bits 8-6 become bits 3-1 and bit
    // 0 stays, so h = 0x1C1 gives ctx 0x0F or 0x1F.
    unsigned ctx = (plane_ & 1) << 4;
    switch (context_bits_) {
      case 0x00: ctx |= ((h & 0x1C0) >> 5) | (h & 1); break;
      case 0x10: ctx |= ((h & 0x180) >> 5) | (h & 1); break;
      case 0x20: ctx |= ((h & 0xC0) >> 5) | (h & 1); break;
      default: ctx |= ((h & 0x180) >> 5) | (h & 3); break;
    }
    uint8_t state = status_[ctx];
    const Evolution& e = kEvolution[state];
    // gbit is 1 when the bit differs from the context's MPS.
    unsigned gbit = bit ^ mps_[ctx];
    // The context's state moves only when the generator's run ends.
    if (generator_bit(e.code, gbit)) {
      if (gbit) {
        // In states 0 and 1 an LPS also flips the context's MPS.
        if (state < 2) mps_[ctx] ^= 1;
        status_[ctx] = e.next_lps;
      } else {
        status_[ctx] = e.next_mps;
      }
    }
    // History records the real bit, not gbit.
    history_[plane_] = uint16_t(h << 1 | bit);
    bit_counter_++;
  }

  uint8_t layout_, context_bits_;
  std::vector<uint8_t> out_;
  unsigned bit_pos_;
  unsigned plane_;
  uint32_t bit_counter_ = 0;
  uint16_t history_[8] = {};
  uint8_t status_[32] = {};
  uint8_t mps_[32] = {};
  std::vector<Codeword> pending_;
  // Index in pending_ of each generator's open codeword, or -1 when it has none.
  int open_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // MPS bits counted so far in each generator's open run.
  unsigned zeros_[8] = {};
};

// ---- known graphics ------------------------------------------------------------

// Tiles of `bpp` planes in the console's layout: planes in pairs of
// interleaved rows, a gradient with a diagonal stripe and some noise, so
// that every context sees both bit values.
std::vector<uint8_t> make_tiles(int bpp, int tiles, uint32_t seed) {
  // A fixed seed makes the tiles repeat exactly between runs.
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size_t(tiles) * bpp * 8, 0);
  for (int t = 0; t < tiles; t++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        unsigned c = unsigned((x + y + t) / 3 + ((x == y) ? 5 : 0));
        // About one pixel in 16 is XORed with a random value.
        if (rng() % 16 == 0) c ^= rng();
        c &= (1u << bpp) - 1;
        // Plane p of row y goes to byte (p/2)*16 + y*2 + (p&1); e.g. a 4 bpp tile's plane 3, row 2
        // is byte 21. Pixel x is bit 7-x.
        for (int p = 0; p < bpp; p++)
          if (c >> p & 1) out[size_t(t) * bpp * 8 + size_t(p / 2) * 16 + size_t(y) * 2 + (p & 1)] |= uint8_t(0x80 >> x);
      }
  return out;
}

// Mode 7 style: one byte per pixel.
std::vector<uint8_t> make_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  // A ramp from 0 to 15 over each 64 bytes, with random values added to about one byte in eight.
  for (size_t i = 0; i < n; i++) out[i] = uint8_t((i % 64) / 4 + ((rng() % 8 == 0) ? rng() : 0));
  return out;
}

// ---- the board -------------------------------------------------------------

class Sdd1Board : public ::testing::Test {
 protected:
  // The DMA test calls SetUp and TearDown again for each case, so every case gets a fresh console,
  // zeroed WRAM and a 2 MiB ROM filled with $EE.
  void SetUp() override {
    snes_create(nullptr, 0);
    std::memset(g_ram, 0, sizeof g_ram);
    rom_.assign(0x200000, 0xEE);
  }
  void TearDown() override {
    cart_free(&g_cart);
    // Clears the DMA hooks so a later test does not call into a freed cartridge.
    g_dma_sdd1_hooks = DmaSdd1Hooks{nullptr, nullptr, nullptr};
  }

  void load() { cart_load(&g_cart, CART_SDD1, rom_.data(), uint32_t(rom_.size()), 0); }
  static void reg(uint16_t addr, uint8_t value) { snes_write(&g_snes, addr, value); }

  // DMA channel ch: A->B, one register, from a24 to WRAM through $2180.
  static void dma_to_wram(int ch, uint32_t a24, uint16_t size, uint32_t wram_at) {
    // Sets the WRAM port address directly instead of writing $2181-$2183.
    g_snes.wram_port = wram_at;
    uint16_t base = uint16_t(0x4300 | ch << 4);
    // DMAP 0 is one register, A bus to B bus, source address incrementing; B address $80 is $2180.
    reg(base + 0, 0x00);
    reg(base + 1, 0x80);
    reg(base + 2, uint8_t(a24));
    reg(base + 3, uint8_t(a24 >> 8));
    reg(base + 4, uint8_t(a24 >> 16));
    reg(base + 5, uint8_t(size));
    reg(base + 6, uint8_t(size >> 8));
    reg(0x420B, uint8_t(1 << ch));
  }

  std::vector<uint8_t> rom_;
};

TEST_F(Sdd1Board, DmaDecompressesWhatTheEncoderPacked) {
  struct Layout {
    uint8_t bits;
    int bpp;  // 0: one byte per pixel
  };
  const Layout layouts[] = {{0x00, 2}, {0x80, 4}, {0x40, 8}, {0xC0, 0}};
  for (const Layout& l : layouts)
    for (uint8_t context = 0; context <= 0x30; context += 0x10) {
      SCOPED_TRACE(testing::Message() << "header " << std::hex << int(l.bits | context));
      std::vector<uint8_t> data = l.bpp ? make_tiles(l.bpp, 48, l.bits + context) : make_bytes(3072, context);
      std::vector<uint8_t> packed = Encoder(uint8_t(l.bits | context)).encode(data);
      ASSERT_LT(packed.size(), data.size()) << "the model should compress these pictures";
      SetUp();
      // ROM offset $123456 is in the second MiB, which is where $D2:3456 lands: $100000 + $23456.
      std::memcpy(&rom_[0x123456], packed.data(), packed.size());
      load();
      int ch = 3;
      // $4800 lets the channel decompress and $4801 arms it; both are needed.
      reg(0x4800, 1 << ch);
      reg(0x4801, 1 << ch);
      // $C0-$FF map 1 MiB pages; page 1 sits at $D0 after reset.
      dma_to_wram(ch, 0xD23456, uint16_t(data.size()), 0x1000);
      ASSERT_EQ(std::memcmp(&g_ram[0x1000], data.data(), data.size()), 0);
      EXPECT_EQ(snes_read(&g_snes, 0x4801) & (1 << ch), 0) << "the channel's bit clears when its stream ends";
      // WRAM was zeroed, so a zero here shows that the transfer stopped at its count.
      EXPECT_EQ(g_ram[0x1000 + data.size()], 0) << "nothing past the transfer";
      TearDown();
    }
}

TEST_F(Sdd1Board, SizeZeroDecodesAFullBank) {
  // 2048 tiles of 4 planes and 8 rows make 65,536 bytes. Header $90 selects the $80 layout with
  // context bits $10.
  std::vector<uint8_t> data = make_tiles(4, 2048, 7);  // 65,536 bytes
  ASSERT_EQ(data.size(), 65536u);
  std::vector<uint8_t> packed = Encoder(0x90).encode(data);
  std::memcpy(&rom_[0x8000], packed.data(), packed.size());
  load();
  reg(0x4800, 0x01);
  reg(0x4801, 0x01);
  // A count of 0 moves 65,536 bytes into the second half of WRAM.
  dma_to_wram(0, 0xC08000, 0, 0x10000);
  EXPECT_EQ(std::memcmp(&g_ram[0x10000], data.data(), data.size()), 0);
  EXPECT_EQ(snes_read(&g_snes, 0x4801), 0);
}

TEST_F(Sdd1Board, DisabledChannelCopiesMappedRom) {
  for (int i = 0; i < 16; i++) rom_[0x30000 + i] = uint8_t(0x40 + i);
  load();
  // Armed but not enabled, so the DMA reads plain ROM: $C3:0000 is offset $30000 on page 0.
  reg(0x4800, 0x00);  // channel 1 may not decompress
  reg(0x4801, 0x02);
  dma_to_wram(1, 0xC30000, 16, 0x2000);
  for (int i = 0; i < 16; i++) EXPECT_EQ(g_ram[0x2000 + i], 0x40 + i) << i;
  EXPECT_EQ(snes_read(&g_snes, 0x4801), 0x02) << "an unused arm stays";
}

// A hand-decoded stream: header $C8 (one byte per pixel) with the code bits
// 1000 0000 0000 ... gives the bits 1,0,1,0,1,0,1,0 in that order, and the
// first decoded bit lands in bit 0.
TEST_F(Sdd1Board, BytePerPixelLayoutFillsFromBitZero) {
  rom_[0] = 0xC8;
  rom_[1] = 0x00;
  rom_[2] = 0x00;
  load();
  uint8_t out[1];
  // Calls the decoder directly, without DMA.
  sdd1_decompress(static_cast<Sdd1*>(g_cart.sdd1), 0xC00000, 1, out);
  EXPECT_EQ(out[0], 0x55);
}

TEST_F(Sdd1Board, CpuReadsConsumeTheArmedStream) {
  std::vector<uint8_t> data = make_tiles(2, 4, 3);
  std::vector<uint8_t> packed = Encoder(0x00).encode(data);
  std::memcpy(&rom_[0xC000], packed.data(), packed.size());
  load();
  // The CPU programs channel 5's address and count, enables it, then reads
  // the source address repeatedly.
  uint16_t base = 0x4350;
  // The source $C0:C000 maps to ROM offset $C000, where the packed stream was copied.
  reg(base + 2, 0x00);
  reg(base + 3, 0xC0);
  reg(base + 4, 0xC0);
  reg(base + 5, uint8_t(data.size()));
  reg(base + 6, uint8_t(data.size() >> 8));
  reg(0x4800, 0x20);
  reg(0x4801, 0x20);
  // While armed, each read of the source address returns the next decompressed byte instead of
  // ROM.
  for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(snes_read(&g_snes, 0xC0C000), data[i]) << i;
  EXPECT_EQ(snes_read(&g_snes, 0x4801), 0);
  EXPECT_EQ(snes_read(&g_snes, 0xC0C000), rom_[0xC000]) << "after the stream, the bank mapping";
}

TEST(Sdd1, BankMapping) {
  std::vector<uint8_t> rom(0x800000, 0);
  Sdd1* s = sdd1_create(rom.data(), uint32_t(rom.size()));
  ASSERT_NE(s, nullptr);
  sdd1_reset(s);
  struct HighCase {
    uint8_t reg;  // $4804 + n
    uint8_t value;
    uint32_t address;
    int32_t offset;
  };
  // $4804-$4807 choose the 1 MiB page for $C0, $D0, $E0 and $F0. Page 8 lies past the 8 MiB ROM
  // and gives -1; bit 7 does not change these banks.
  const HighCase high[] = {
      {0, 0x00, 0xC00000, 0x000000}, {1, 0x01, 0xD08000, 0x108000}, {2, 0x05, 0xE12345, 0x512345},
      {3, 0x07, 0xFFFFFF, 0x7FFFFF}, {3, 0x08, 0xF00000, -1},        {2, 0x85, 0xE00001, 0x500001},
  };
  for (const HighCase& c : high) {
    sdd1_write_reg(s, uint16_t(0x4804 + c.reg), c.value);
    EXPECT_EQ(sdd1_map(s, c.address), c.offset) << std::hex << c.address;
  }
  EXPECT_EQ(sdd1_read_reg(s, 0x4806), 0x85);
  sdd1_write_reg(s, 0x4806, 0xFF);
  // $FF reads back as $8F.
  EXPECT_EQ(sdd1_read_reg(s, 0x4806), 0x8F) << "only bits 7 and 0-3 are kept";

  struct LowCase {
    uint8_t r4805, r4807;
    uint8_t bank;
    uint16_t offset;
    int32_t rom_offset;
  };
  // Plain LoROM unless a bit 7 is set: $21:8123 is $21 x $8000 + $0123 = $108123. Bit 7 of $4805
  // moves $20-$3F, and bit 7 of $4807 moves $A0-$BF, to the page in that register (here 0).
  const LowCase low[] = {
      {0x00, 0x00, 0x00, 0x8000, 0x000000}, {0x00, 0x00, 0x21, 0x8123, 0x108123},
      {0x80, 0x00, 0x21, 0x8123, 0x008123}, {0x80, 0x00, 0xA1, 0x8123, 0x108123},
      {0x00, 0x80, 0xA1, 0x9234, 0x009234}, {0x00, 0x00, 0x85, 0xFFFF, 0x02FFFF},
      {0x00, 0x00, 0x00, 0x7FFF, -1},       {0x00, 0x00, 0x45, 0x8000, -1},
  };
  for (const LowCase& c : low) {
    sdd1_write_reg(s, 0x4805, c.r4805);
    sdd1_write_reg(s, 0x4807, c.r4807);
    EXPECT_EQ(sdd1_lorom_offset(s, c.bank, c.offset), c.rom_offset) << std::hex << int(c.bank) << ":" << c.offset;
  }
  sdd1_destroy(s);
}

TEST(Sdd1, StateBlockKeepsStreamsAndRegisters) {
  std::vector<uint8_t> rom(0x100000, 0);
  Sdd1* s = sdd1_create(rom.data(), uint32_t(rom.size()));
  sdd1_write_reg(s, 0x4800, 0x44);
  sdd1_write_reg(s, 0x4801, 0x04);
  sdd1_write_reg(s, 0x4807, 0x83);
  sdd1_arm(s, 2, 0xC12345, 0x0300);
  uint8_t block[kSdd1StateSize];
  sdd1_save_state(s, block);
  EXPECT_EQ(block[0], 0x44);
  EXPECT_EQ(block[5], 0x83);
  // Channel records are 14 bytes each and start at byte 6, so channel 2 starts at 34: an armed
  // flag, the 24-bit address little-endian, and the count at bytes 9-10.
  const uint8_t* ch2 = block + 6 + 2 * 14;
  EXPECT_EQ(ch2[0], 1);
  EXPECT_EQ(ch2[1] | ch2[2] << 8 | ch2[3] << 16, 0xC12345);
  EXPECT_EQ(ch2[9] | ch2[10] << 8, 0x0300);

  Sdd1* t = sdd1_create(rom.data(), uint32_t(rom.size()));
  sdd1_load_state(t, block);
  uint8_t again[kSdd1StateSize];
  sdd1_save_state(t, again);
  EXPECT_EQ(std::memcmp(block, again, kSdd1StateSize), 0);
  // $44 enables channel 2 and $04 arms it, so the loaded copy still serves that channel.
  EXPECT_TRUE(sdd1_serves(t, 2));
  sdd1_destroy(s);
  sdd1_destroy(t);
}

}  // namespace
