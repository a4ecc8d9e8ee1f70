"""Tiny LoROM images for the translator's tests: code at $00:8000, the
header at $FFC0 and the vectors pointing where the test says."""


def lorom(code, at=0x8000, nmi=None, irq=None, reset=0x8000, extra=()):
    data = bytearray([0xFF]) * 0x8000
    data[at - 0x8000:at - 0x8000 + len(code)] = code
    for addr, blob in extra:
        data[addr - 0x8000:addr - 0x8000 + len(blob)] = blob
    h = 0x7FC0
    data[h:h + 21] = b"REGEN TEST ROM       "
    data[h + 0x15] = 0x20
    data[h + 0x1C:h + 0x20] = bytes([0xFF, 0xFF, 0x00, 0x00])

    def vec(at_, v):
        data[at_ - 0x8000] = v & 0xFF
        data[at_ - 0x8000 + 1] = v >> 8

    vec(0xFFEA, nmi or 0)
    vec(0xFFEE, irq or 0)
    vec(0xFFFC, reset)
    return bytes(data)
