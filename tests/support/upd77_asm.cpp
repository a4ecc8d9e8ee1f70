// Encodings of the uPD7725's four instruction formats.
#include "tests/support/upd77_asm.h"

#include <gtest/gtest.h>

namespace upd77 {

namespace {
// Packs p into bits 20-21, alu into 16-19, acc into 15, dpl into 13-14, dphm into 9-12, rpdec into
// 8, src into 4-7 and dst into 0-3. Each field is masked so it cannot spill into its neighbour.
uint32_t op_fields(const Op& o) {
  return uint32_t(o.p & 3) << 20 | uint32_t(o.alu & 15) << 16 | uint32_t(o.acc & 1) << 15 |
         uint32_t(o.dpl & 3) << 13 | uint32_t(o.dphm & 15) << 9 | uint32_t(o.rpdec) << 8 |
         uint32_t(o.src & 15) << 4 | uint32_t(o.dst & 15);
}
}  // namespace

uint32_t op(const Op& o) { return op_fields(o); }
// Bits 22-23 select the format: 0 for op, 1 for rt, 2 for jp and 3 for ld.
uint32_t rt(const Op& o) { return 1u << 22 | op_fields(o); }
// The 16-bit value sits in bits 6-21, above the destination nibble.
uint32_t ld(uint16_t value, Dst dst) { return 3u << 22 | uint32_t(value) << 6 | uint32_t(dst & 15); }
// The condition fills bits 13-21 and the 11-bit target fills bits 2-12.
uint32_t jp(uint16_t cond, uint16_t target) {
  return 2u << 22 | uint32_t(cond & 0x1FF) << 13 | uint32_t(target & 0x7FF) << 2;
}

// Emits the jump with target 0 and records its index; finish later ORs the label's address into
// it.
void Assembler::jump(uint16_t cond, const std::string& target) {
  fixups_.emplace_back(here(), target);
  emit(jp(cond, 0));
}

// Patches a copy, so finish can be called again after more words are added. An unknown label fails
// the test and leaves that target at 0.
std::vector<uint32_t> Assembler::finish() const {
  std::vector<uint32_t> out = words_;
  for (const auto& [at, name] : fixups_) {
    auto it = labels_.find(name);
    EXPECT_NE(it, labels_.end()) << "unknown label " << name;
    if (it != labels_.end()) out[at] |= uint32_t(it->second & 0x7FF) << 2;
  }
  return out;
}

std::vector<uint8_t> firmware_image(const std::vector<uint32_t>& program, const std::vector<uint16_t>& data_rom,
                                    bool reversed) {
  // Program words take three bytes each in bytes 0-6143, and data words take bytes 6144-8191.
  // Words past 2048 or 1024 are dropped. For example, 0x123456 is stored 56 34 12, or 12 34 56
  // when reversed.
  std::vector<uint8_t> image(8192, 0);
  for (size_t i = 0; i < program.size() && i < 2048; i++) {
    uint32_t w = program[i];
    uint8_t b[3] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)};
    for (int j = 0; j < 3; j++) image[i * 3 + j] = reversed ? b[2 - j] : b[j];
  }
  for (size_t i = 0; i < data_rom.size() && i < 1024; i++) {
    uint16_t w = data_rom[i];
    uint8_t* p = image.data() + 6144 + i * 2;
    p[0] = reversed ? uint8_t(w >> 8) : uint8_t(w);
    p[1] = reversed ? uint8_t(w) : uint8_t(w >> 8);
  }
  return image;
}

}  // namespace upd77
