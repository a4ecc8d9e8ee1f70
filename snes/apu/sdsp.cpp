// S-DSP lifecycle, the register file with its derived fields, and the output
// ring's consumer side.
#include "snes/apu/sdsp.h"

#include <cstring>
#include <new>

#include "snes/apu/sdsp_shadow.h"

namespace {

// The low nibble of EDL sets the length in 4-byte frames, so EDL $03 gives 3 * 512 = 1536 frames;
// a zero nibble gives 1 rather than 0, because echo_step reloads its countdown from this value and
// a 0 there would wrap to 65535 on the next decrement.
uint16_t echo_length_of(uint8_t edl) { return (edl & 15) ? uint16_t((edl & 15) * 512) : 1; }

// The field is the register's low nibble, and dsp is not used. Each write is decoded once into the
// voice's derived fields, so the per-sample voice step never reads the raw bytes again.
void write_voice_register(Sdsp* dsp, SdspVoice& v, uint8_t field, uint8_t value) {
  switch (field) {
    case 0x0:
      v.vol_l = int8_t(value);
      break;
    case 0x1:
      v.vol_r = int8_t(value);
      break;
    case 0x2:
      // Only the low byte is replaced and the high 6 bits are kept: pitch $1000 followed by a
      // write of $34 here gives $1034.
      v.pitch = uint16_t((v.pitch & 0x3F00) | value);
      break;
    case 0x3:
      // Only 6 bits of the high register are used, which keeps the pitch within 14 bits.
      v.pitch = uint16_t((value & 0x3F) << 8 | (v.pitch & 0xFF));
      break;
    case 0x4:
      v.srcn = value;
      break;
    case 0x5:
      // The attack rate indexes odd entries, 1 through 31, and the decay rate indexes 16 through
      // 30 in steps of 2. A clear bit 7 hands the envelope to GAIN.
      v.attack_period = kSdspRatePeriods[(value & 15) * 2 + 1];
      v.decay_period = kSdspRatePeriods[((value >> 4) & 7) * 2 + 16];
      v.adsr_disabled = !(value & 0x80);
      break;
    case 0x6:
      v.sustain_period = kSdspRatePeriods[value & 31];
      // The top three bits give 256 through 2048. Decay moves to sustain once the envelope drops
      // below this value.
      v.sustain_boundary = uint16_t(((value >> 5) + 1) * 256);
      break;
    case 0x7:
      // With bit 7 set, bits 5-6 select the gain mode and bits 0-4 select the rate. With it clear,
      // the 7-bit value is scaled to the 11-bit envelope, so $7F gives 2032.
      if (value & 0x80) {
        v.direct_gain = 0;
        v.gain_mode = (value >> 5) & 3;
        v.gain_period = kSdspRatePeriods[value & 31];
      } else {
        v.direct_gain = 1;
        v.direct_value = uint16_t((value & 0x7F) * 16);
      }
      break;
    default:  // ENVX and OUTX are produced by the voice itself
      break;
  }
  (void)dsp;
}

// Registers $xC, $xD and $xF: one global register (or per-voice bit set) each.
void write_global_register(Sdsp* dsp, uint8_t reg, uint8_t value) {
  switch (reg) {
    case 0x0C:
      dsp->mvol_l = int8_t(value);
      break;
    case 0x1C:
      dsp->mvol_r = int8_t(value);
      break;
    case 0x2C:
      dsp->evol_l = int8_t(value);
      break;
    case 0x3C:
      dsp->evol_r = int8_t(value);
      break;
    case 0x4C:
      // Key-on only marks voices as pending, and zero bits clear nothing. The voice step starts
      // the voice later, on a sample where kon_phase is set.
      for (int n = 0; n < kSdspVoices; n++)
        if (value & (1 << n)) dsp->voice[n].kon_pending = 1;
      break;
    case 0x5C:
      // Unlike KON, every write replaces all eight key-off flags.
      for (int n = 0; n < kSdspVoices; n++) dsp->voice[n].koff = (value >> n) & 1;
      break;
    case 0x6C:
      // FLG: bit 7 is soft reset, bit 6 is mute, a set bit 5 disables echo writes, and bits 0-4
      // select the noise rate.
      dsp->soft_reset = (value >> 7) & 1;
      dsp->mute = (value >> 6) & 1;
      dsp->echo_write = !(value & 0x20);
      dsp->noise_period = kSdspRatePeriods[value & 31];
      break;
    case 0x7C:
      // Any write clears every end flag regardless of the value. decode_brr_block sets them again.
      dsp->regs[0x7C] = 0;
      break;
    case 0x0D:
      dsp->efb = int8_t(value);
      break;
    case 0x2D:
      for (int n = 0; n < kSdspVoices; n++) dsp->voice[n].pmon = (value >> n) & 1;
      break;
    case 0x3D:
      for (int n = 0; n < kSdspVoices; n++) dsp->voice[n].noise = (value >> n) & 1;
      break;
    case 0x4D:
      for (int n = 0; n < kSdspVoices; n++) dsp->voice[n].echo = (value >> n) & 1;
      break;
    case 0x5D:
      dsp->dir = uint16_t(value << 8);
      break;
    case 0x6D:
      dsp->esa = uint16_t(value << 8);
      break;
    case 0x7D:
      dsp->echo_length = echo_length_of(value);  // the running countdown finishes first
      break;
    default:
      // $xF is FIR coefficient x, so $3F sets fir[3].
      if ((reg & 0x0F) == 0x0F) dsp->fir[reg >> 4] = int8_t(value);
      break;
  }
}

}  // namespace

// Returns null without initialising when the allocation fails.
Sdsp* sdsp_create(uint8_t* ram) {
  Sdsp* dsp = new (std::nothrow) Sdsp;
  if (dsp) sdsp_init(dsp, ram);
  return dsp;
}

void sdsp_destroy(Sdsp* dsp) {
  if (!dsp) return;
  sdsp_shutdown(dsp);
  delete dsp;
}

// ram and shadow must be set before the reset, because sdsp_reset keeps these two fields and
// clears everything else.
void sdsp_init(Sdsp* dsp, uint8_t* ram) {
  dsp->ram = ram;
  dsp->shadow = sdsp_shadow_create_from_env();
  sdsp_reset(dsp);
}

void sdsp_shutdown(Sdsp* dsp) {
  sdsp_shadow_destroy(dsp->shadow);
  dsp->shadow = nullptr;
}

void sdsp_reset(Sdsp* dsp) {
  uint8_t* ram = dsp->ram;
  SdspShadow* shadow = dsp->shadow;  // the shadow mixer's learning outlives resets
  // This clears the register file, the voices, the output ring and both ring counters. Only ram
  // and shadow are put back afterwards.
  std::memset(static_cast<void*>(dsp), 0, sizeof(Sdsp));
  dsp->ram = ram;
  dsp->shadow = shadow;
  // Power-on state is FLG = $E0 (soft reset, mute, echo writes off), though
  // the register file itself reads back 0.
  dsp->soft_reset = 1;
  dsp->mute = 1;
  dsp->echo_write = 0;
  // This is a 15-bit value with bit 14 set, stored sign-extended as -16384.
  dsp->noise = int16_t(0x4000 << 1) >> 1;
  // Both start at 1, the same as an EDL of 0, so the first echo pass lasts one frame.
  dsp->echo_length = 1;
  dsp->echo_countdown = 1;
}

uint8_t sdsp_read(const Sdsp* dsp, uint8_t reg) {
  // Addresses $80-$FF mirror $00-$7F.
  reg &= 0x7F;
  // KON always reads back 0; every other register returns the last byte written, or the voice's
  // ENVX/OUTX and the ENDX flags.
  return reg == 0x4C ? 0 : dsp->regs[reg];
}

void sdsp_write(Sdsp* dsp, uint8_t reg, uint8_t value) {
  reg &= 0x7F;
  // The raw byte is stored for every register. Low nibbles $A and $B are only stored, and $8 and
  // $9 fall to the voice default and are overwritten by the voice step.
  dsp->regs[reg] = value;
  uint8_t low = reg & 0x0F;
  if (low <= 0x9)
    write_voice_register(dsp, dsp->voice[reg >> 4], low, value);
  else if (low >= 0xC)
    write_global_register(dsp, reg, value);
}

// The unsigned difference stays correct across counter wraparound: a write counter of 2 and a read
// counter of $FFFFFFFE give 4.
uint32_t sdsp_available(const Sdsp* dsp) { return dsp->ring_write - dsp->ring_read; }

SdspFrame sdsp_peek(const Sdsp* dsp, uint32_t offset) {
  // The ring size is a power of two, so masking wraps the index. The offset is not checked against
  // sdsp_available.
  return dsp->ring[(dsp->ring_read + offset) & (kSdspRingFrames - 1)];
}

void sdsp_consume(Sdsp* dsp, uint32_t n) {
  uint32_t available = sdsp_available(dsp);
  // Clamping to the available count keeps the reader from passing the writer.
  dsp->ring_read += n < available ? n : available;
}

uint32_t sdsp_write_counter(const Sdsp* dsp) { return dsp->ring_write; }

void sdsp_set_write_counter(Sdsp* dsp, uint32_t value) {
  // Never below the reader: unread frames may be dropped, never invented.
  dsp->ring_write = int32_t(value - dsp->ring_read) >= 0 ? value : dsp->ring_read;
}
