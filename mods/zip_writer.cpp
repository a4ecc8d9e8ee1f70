/*
 * Builds a whole ZIP archive in memory. Each entry writes a local header followed by its data,
 * raw-deflated at level 9 or stored, while a matching central-directory record is collected in a
 * separate buffer. After the last entry that buffer is appended, then an end record giving the
 * entry count and the directory's size and offset. Names ending in '/' are folders and are always
 * stored. Times are zero, no extra fields or comments are written, and sizes and offsets use the
 * 32-bit fields only.
 */
#include "mods/zip_writer.h"

#include <zlib.h>

namespace {

// Little-endian, as ZIP requires for every field.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& data) {
  z_stream z{};
  // Negative window bits give raw deflate with no zlib header or checksum, the form ZIP method 8
  // stores.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so the single Z_FINISH call below can finish in
  // one pass.
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::vector<uint8_t> zip_write(const std::vector<ZipWriteEntry>& entries) {
  std::vector<uint8_t> out, directory;
  for (const ZipWriteEntry& e : entries) {
    bool folder = !e.name.empty() && e.name.back() == '/';
    bool deflated = e.deflate && !folder;
    std::vector<uint8_t> payload = deflated ? deflate_raw(e.data) : e.data;
    // The CRC covers the uncompressed data, as extractors check it after inflating.
    uint32_t crc = uint32_t(crc32_z(crc32_z(0, nullptr, 0), e.data.data(), e.data.size()));
    uint32_t offset = uint32_t(out.size());
    uint16_t method = deflated ? 8 : 0;

    put32(out, 0x04034B50);
    put16(out, 20);  // version needed
    put16(out, 0);   // flags
    put16(out, method);
    put32(out, 0);   // time and date
    put32(out, crc);
    put32(out, uint32_t(payload.size()));
    put32(out, uint32_t(e.data.size()));
    put16(out, uint16_t(e.name.size()));
    put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), payload.begin(), payload.end());

    put32(directory, 0x02014B50);
    // A high byte of 3 marks a Unix host so extractors read the high half of the external
    // attributes as a mode; 20 is version 2.0.
    put16(directory, e.unix_mode ? (3 << 8 | 20) : 20);  // made by
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, uint32_t(payload.size()));
    put32(directory, uint32_t(e.data.size()));
    put16(directory, uint16_t(e.name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // The Unix mode goes in the high 16 bits; 0x10 is the MS-DOS directory attribute for folders.
    put32(directory, e.unix_mode << 16 | (folder ? 0x10 : 0));
    put32(directory, offset);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
  }
  uint32_t directory_offset = uint32_t(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  // This disk and the directory's disk are both 0, then the entry counts for this disk and in
  // total, followed by a zero-length comment.
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, uint16_t(entries.size()));
  put16(out, uint16_t(entries.size()));
  put32(out, uint32_t(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}
