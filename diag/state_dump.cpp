/*
 * Writes one snapshot of the emulated console as separate files named through DumpFiles. The
 * framebuffer goes out as raw BGRX and as BMP. Work RAM, VRAM, CGRAM, OAM, SRAM and APU RAM are
 * written as binary blocks. PPU and DMA registers go to JSON, and this frame's PPU write history
 * and the APU port log go to TSV, followed by an info JSON. Only the picture and the binary blocks
 * before the APU RAM feed the completeness flag that state_dump returns. APU RAM and the port log
 * are read while holding the audio lock.
 */
#include "diag/state_dump.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/bmp_write.h"
#include "snes/apu/apu_port_log.h"
#include "platform/audio_lock.h"
#include "platform/le_bytes.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/cpu/cpu_state.h"
#include "snes/dma/dma.h"
#include "snes/io_regs.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"

namespace {

struct DumpFiles {
  const char* folder;
  const char* name;
  std::string path_for(const char* suffix) const {
    std::string p;
    // With a null or empty folder the path is just name plus suffix. Otherwise folder "out", name
    // "s1" and suffix ".wram.bin" give "out/s1.wram.bin".
    if (folder && *folder) {
      p = folder;
      p += '/';
    }
    p += name;
    p += suffix;
    return p;
  }
  FILE* open(const char* suffix) const {
    std::string p = path_for(suffix);
    FILE* f = fopen(p.c_str(), "wb");
    if (!f) fprintf(stderr, "state_dump: cannot open '%s'\n", p.c_str());
    return f;
  }
  // True only when the whole block reached the file.
  bool write_block(const char* suffix, const void* data, size_t size) const {
    FILE* f = open(suffix);
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    // The close result counts as well, since fclose flushes any buffered bytes.
    return fclose(f) == 0 && ok;
  }
};

std::vector<uint8_t> words_le(const uint16_t* words, size_t count) {
  // Packs count words into 2*count bytes with put16, one word after another.
  std::vector<uint8_t> out(count * 2);
  for (size_t i = 0; i < count; i++) put16(out.data() + i * 2, words[i]);
  return out;
}

// The raw file holds only width*4 bytes of each row, skipping any pitch padding past the picture.
// The loop stops at the first short write.
bool write_picture(const DumpFiles& files, const uint8_t* fb, int pitch, int margin, int height) {
  int width = state_dump_picture_width(pitch, margin);
  // A narrow picture is the 256 columns that start `margin` pixels in.
  const uint8_t* first = fb + (width == 256 ? size_t(margin) * 4 : 0);
  bool ok = false;
  if (FILE* f = files.open(".fb.bgrx")) {
    ok = true;
    for (int y = 0; y < height && ok; y++)
      ok = fwrite(first + size_t(y) * size_t(pitch), 1, size_t(width) * 4, f) == size_t(width) * 4;
    ok = fclose(f) == 0 && ok;
  }
  std::string bmp = files.path_for(".fb.bmp");
  // The BMP is given the last row and a negative stride. Stepping by the stride therefore walks up
  // through the framebuffer, matching the bottom-up row order, at 24 bits per pixel.
  BmpPicture picture = {first + size_t(height - 1) * size_t(pitch), -ptrdiff_t(pitch), width, height};
  bool bmp_ok = bmp_write(bmp.c_str(), picture, 24, BmpRows::bottom_up);
  if (!bmp_ok) fprintf(stderr, "state_dump: cannot open '%s'\n", bmp.c_str());
  // True only when both the raw file and the BMP were written.
  return ok && bmp_ok;
}

void write_regs(const DumpFiles& files, uint32_t frame) {
  FILE* f = files.open(".regs.json");
  if (!f) return;
  const Ppu& p = g_ppu;
  fprintf(f, "{\n  \"frame\": %u,\n", frame);
  fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", p.inidisp, p.obsel, p.bgmode,
          p.mosaic);
  fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", p.bgsc[0], p.bgsc[1], p.bgsc[2], p.bgsc[3],
          p.bg_tile_adr);
  fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", p.hscroll[0], p.hscroll[1],
          p.hscroll[2], p.hscroll[3], p.vscroll[0], p.vscroll[1], p.vscroll[2], p.vscroll[3]);
  // Mode 7 matrix entries are printed as signed 16-bit values.
  fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", p.m7sel, p.setini,
          int16_t(p.m7matrix[0]), int16_t(p.m7matrix[1]), int16_t(p.m7matrix[2]), int16_t(p.m7matrix[3]),
          int16_t(p.m7matrix[4]), int16_t(p.m7matrix[5]), int16_t(p.m7matrix[6]), int16_t(p.m7matrix[7]));
  fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", p.fixed_color, p.windowsel,
          p.wbgobjlog);
  fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", p.window[0], p.window[1], p.window[2], p.window[3]);
  fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", p.tm, p.ts, p.tmw, p.tsw);
  fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", p.cgwsel, p.cgadsub);
  fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", hdmaen_last);
  for (int ch = 0; ch < kDmaChannels; ch++) {
    const DmaChannel& c = g_dma.channels[ch];
    fprintf(f,
            "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, \"aAdr\": %u, "
            "\"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
            ch, c.mode, c.indirect, c.fromB, c.bAdr, c.aBank, c.aAdr, c.indBank, c.size, c.hdmaActive,
            ch + 1 < kDmaChannels ? "," : "");
  }
  fprintf(f, "  ]\n}\n");
  fclose(f);
}

void write_ppu_history(const DumpFiles& files, uint32_t frame) {
  FILE* f = files.open(".ppuw.tsv");
  if (!f) return;
  // At most kStateDumpPpuRows rows are fetched for this frame. If the history ring had dropped
  // part of the frame, the header line says so.
  std::vector<PpuHistoryRow> rows(kStateDumpPpuRows);
  bool evicted = false;
  size_t n = ppu_history_query(frame, rows.data(), rows.size(), &evicted);
  fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", evicted ? "\t(ring evicted part of this frame)" : "");
  for (size_t i = 0; i < n; i++) {
    const PpuHistoryRow& r = rows[i];
    fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", r.frame, r.line, r.addr, r.value, ppu_source_name(r.source));
  }
  fclose(f);
}

void write_apu_events(const DumpFiles& files) {
  FILE* f = files.open(".apu.tsv");
  if (!f) return;
  fprintf(f, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
  std::vector<ApuPortEvent> events(kStateDumpApuRows);
  audio_lock_take();
  // The lock is held only while copying. Formatting and file I/O happen after it is released, so
  // the audio side is not kept waiting on the disk.
  size_t n = apu_port_log_copy(events.data(), events.size());
  audio_lock_release();
  for (size_t i = 0; i < n; i++) {
    const ApuPortEvent& e = events[i];
    fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", e.frame, e.scanline, e.hclock, apu_port_event_name(e.kind),
            e.port, e.value, static_cast<unsigned long long>(e.sample));
  }
  fclose(f);
}

}  // namespace

int state_dump_picture_width(int pitch, int margin) {
  // The wide width applies only when each row can hold it. For example, margin 32 gives 320
  // columns when pitch ≥ 1280 = 320*4 bytes. With a smaller pitch or margin 0 the width is 256.
  return margin >= 1 && pitch >= 8 * margin + 1024 ? 256 + 2 * margin : 256;
}

int state_dump(const char* folder, const char* name, const uint8_t* framebuffer, int pitch, int margin, int height,
               uint32_t frame) {
  const DumpFiles files{folder, name ? name : ""};
  bool complete = true;
  bool picture = framebuffer && height > 0;
  // The call sits before "&& complete" so that each write still runs after an earlier one failed.
  // The same pattern is used below.
  if (picture) complete = write_picture(files, framebuffer, pitch, margin, height) && complete;

  complete = files.write_block(".wram.bin", g_ram, kWramSize) && complete;
  complete = files.write_block(".vram.bin", words_le(g_ppu.vram, kVramWords).data(), kVramWords * 2) && complete;
  complete = files.write_block(".cgram.bin", words_le(g_ppu.cgram, kCgramWords).data(), kCgramWords * 2) && complete;
  // The OAM file is the low table as words followed by the high table bytes.
  std::vector<uint8_t> oam = words_le(g_ppu.oam, kOamWords);
  oam.insert(oam.end(), g_ppu.oam_high_table, g_ppu.oam_high_table + kOamHighBytes);
  complete = files.write_block(".oam.bin", oam.data(), oam.size()) && complete;
  // SRAM is written only when the cartridge has both a buffer and a nonzero size.
  if (g_cart.sram && g_cart.sram_size)
    complete = files.write_block(".sram.bin", g_cart.sram, g_cart.sram_size) && complete;
  if (g_snes.apu) {
    audio_lock_take();
    // This write's result does not affect the return value.
    files.write_block(".apu_ram.bin", g_snes.apu->ram, kApuRamSize);
    audio_lock_release();
  }

  write_regs(files, frame);
  write_ppu_history(files, frame);
  if (FILE* f = files.open(".dma.tsv")) {
    fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n", "");
    fclose(f);
  }
  write_apu_events(files);

  if (FILE* f = files.open(".info.json")) {
    fprintf(f,
            "{\"frame\": %u, \"fb_width\": %d, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", \"source\": "
            "\"talvor\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"vpos\": %u, \"hpos\": %u}\n",
            frame, state_dump_picture_width(pitch, margin), picture ? height : 0, g_ppu_layer_mask,
            g_cart.sram ? g_cart.sram_size : 0, static_cast<unsigned long long>(g_cpu.master_clock), g_snes.vpos,
            g_snes.hpos);
    fclose(f);
  }
  return complete ? 0 : -1;
}
