"""A cartridge image as the translator reads it: copier header removed, the
board's mapping (LoROM or HiROM) chosen from the internal header, and CPU
addresses resolved to ROM bytes."""
import hashlib
import zlib


class RomError(Exception):
    pass


def _header_score(data, base):
    if base + 0x50 > len(data):
        return -100
    score = 0
    mode = data[base + 0x25]
    complement = data[base + 0x2C] | data[base + 0x2D] << 8
    checksum = data[base + 0x2E] | data[base + 0x2F] << 8
    if (complement ^ checksum) == 0xFFFF:
        score += 4
    if base == 0x7FB0 and mode & 0x0F in (0x00, 0x02, 0x03):
        score += 2
    if base == 0xFFB0 and mode & 0x0F in (0x01, 0x05, 0x0A):
        score += 2
    reset = data[base + 0x4C] | data[base + 0x4D] << 8
    if reset >= 0x8000:
        score += 2
    title = data[base + 0x10:base + 0x25]
    if all(0x20 <= b < 0x7F for b in title):
        score += 1
    return score


def wram_index(addr):
    """Where a CPU address reaches work RAM, as an index into its 128 KiB:
    banks $7E-$7F, and the low-RAM mirror at $0000-$1FFF of banks $00-$3F
    and $80-$BF. None elsewhere."""
    bank, off = (addr >> 16) & 0xFF, addr & 0xFFFF
    if bank in (0x7E, 0x7F):
        return (addr & 0xFFFFFF) - 0x7E0000
    if not bank & 0x40 and off < 0x2000:
        return off
    return None


def in_work_ram(addr):
    return wram_index(addr) is not None


def wram_window_end(addr):
    """The first address past the stretch of work RAM that code at `addr`
    can run through without leaving it: the end of the bank, or of the
    low-RAM mirror."""
    if (addr >> 16) & 0xFF in (0x7E, 0x7F):
        return (addr | 0xFFFF) + 1
    return (addr & 0xFFE000) + 0x2000


class Rom:
    def __init__(self, data):
        data = bytes(data)
        if len(data) % 1024 == 512:
            data = data[512:]
        if len(data) < 0x8000:
            raise RomError("image too small for a cartridge (%d bytes)" % len(data))
        self.data = data
        lo = _header_score(data, 0x7FB0)
        hi = _header_score(data, 0xFFB0)
        self.mapper = "hirom" if hi > lo else "lorom"
        self.sha256 = hashlib.sha256(data).hexdigest()
        self.crc32 = "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)
        # Code the game copies to work RAM, as a capture saw it: (start, bytes).
        self.ram_code = []

    def add_ram_code(self, start, data):
        """Makes a work-RAM snapshot readable as code at the address the CPU
        ran it at (in banks $7E-$7F or through the low-RAM mirror), up to
        the end of that stretch of work RAM. Bytes already known from an
        earlier snapshot keep their value."""
        start &= 0xFFFFFF
        if not in_work_ram(start) or not data:
            raise RomError("$%06X is not work RAM" % start)
        self.ram_code.append((start, bytes(data[:wram_window_end(start) - start])))

    def ram_byte(self, addr):
        """The snapshot byte at a work-RAM address, or None."""
        for start, data in self.ram_code:
            if start <= addr < start + len(data):
                return data[addr - start]
        return None

    @classmethod
    def load(cls, path):
        try:
            with open(path, "rb") as f:
                return cls(f.read())
        except OSError as e:
            raise RomError("cannot read %s: %s" % (path, e.strerror))

    def offset(self, addr):
        """ROM offset of a CPU address, or None for RAM, I/O and open bus."""
        bank, off = (addr >> 16) & 0xFF, addr & 0xFFFF
        if bank in (0x7E, 0x7F):
            return None
        if self.mapper == "lorom":
            if off < 0x8000:
                return None
            o = (bank & 0x7F) * 0x8000 + (off - 0x8000)
        else:
            if bank & 0x40:
                o = (bank & 0x3F) << 16 | off
            elif off >= 0x8000:
                o = (bank & 0x3F) << 16 | off
            else:
                return None
        return o % len(self.data)

    def in_rom(self, addr):
        """Code can be read here: ROM, or a work-RAM snapshot."""
        return self.offset(addr) is not None or (bool(self.ram_code) and self.ram_byte(addr) is not None)

    def byte(self, addr):
        o = self.offset(addr)
        if o is None:
            v = self.ram_byte(addr) if self.ram_code else None
            if v is None:
                raise RomError("$%06X is not ROM" % addr)
            return v
        return self.data[o]

    def word(self, addr):
        return self.byte(addr) | self.byte((addr & 0xFF0000) | ((addr + 1) & 0xFFFF)) << 8

    def vector(self, at):
        return self.word(at)

    def bytes_at(self, addr, n):
        return bytes(self.byte((addr & 0xFF0000) | ((addr + i) & 0xFFFF)) for i in range(n))
