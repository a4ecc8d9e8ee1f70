"""The 65816 instruction set as the translator needs it: mnemonic,
addressing mode, base cycle count (8-bit registers, no penalties) and length
with 8-bit immediates."""

CYCLES = [
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,
]

# Operand bytes per addressing mode (immediates: the 8-bit form).
MODE_OPERAND_BYTES = {
    "imp": 0, "acc": 0, "imm_m": 1, "imm_x": 1, "imm8": 1,
    "dp": 1, "dpx": 1, "dpy": 1, "dpi": 1, "dpix": 1, "dpiy": 1, "dpil": 1, "dpily": 1,
    "abs": 2, "absx": 2, "absy": 2, "long": 3, "longx": 3, "sr": 1, "sriy": 1,
    "rel8": 1, "rel16": 2, "jabs": 2, "jlong": 3, "jind": 2, "jindx": 2, "jindl": 2,
    "move": 2, "pea": 2, "pei": 1, "per": 2, "sig": 1,
}

_ALU_MODES = {
    0x01: "dpix", 0x03: "sr", 0x05: "dp", 0x07: "dpil", 0x0D: "abs", 0x0F: "long",
    0x11: "dpiy", 0x12: "dpi", 0x13: "sriy", 0x15: "dpx", 0x17: "dpily", 0x19: "absy",
    0x1D: "absx", 0x1F: "longx",
}


def _build():
    t = {}
    for row, name in ((0x00, "ORA"), (0x20, "AND"), (0x40, "EOR"), (0x60, "ADC"),
                      (0x80, "STA"), (0xA0, "LDA"), (0xC0, "CMP"), (0xE0, "SBC")):
        for low, mode in _ALU_MODES.items():
            t[row | low] = (name, mode)
        if name != "STA":
            t[row | 0x09] = (name, "imm_m")
    t[0x89] = ("BITI", "imm_m")
    for row, name in ((0x00, "ASL"), (0x20, "ROL"), (0x40, "LSR"), (0x60, "ROR"),
                      (0xC0, "DEC"), (0xE0, "INC")):
        for low, mode in ((0x06, "dp"), (0x0E, "abs"), (0x16, "dpx"), (0x1E, "absx")):
            t[row | low] = (name, mode)
    for op, name in ((0x0A, "ASL"), (0x2A, "ROL"), (0x4A, "LSR"), (0x6A, "ROR"),
                     (0x1A, "INC"), (0x3A, "DEC")):
        t[op] = (name, "acc")
    t.update({
        0x04: ("TSB", "dp"), 0x0C: ("TSB", "abs"), 0x14: ("TRB", "dp"), 0x1C: ("TRB", "abs"),
        0x24: ("BIT", "dp"), 0x2C: ("BIT", "abs"), 0x34: ("BIT", "dpx"), 0x3C: ("BIT", "absx"),
        0x64: ("STZ", "dp"), 0x74: ("STZ", "dpx"), 0x9C: ("STZ", "abs"), 0x9E: ("STZ", "absx"),
        0xA0: ("LDY", "imm_x"), 0xA4: ("LDY", "dp"), 0xAC: ("LDY", "abs"), 0xB4: ("LDY", "dpx"),
        0xBC: ("LDY", "absx"),
        0xA2: ("LDX", "imm_x"), 0xA6: ("LDX", "dp"), 0xAE: ("LDX", "abs"), 0xB6: ("LDX", "dpy"),
        0xBE: ("LDX", "absy"),
        0xC0: ("CPY", "imm_x"), 0xC4: ("CPY", "dp"), 0xCC: ("CPY", "abs"),
        0xE0: ("CPX", "imm_x"), 0xE4: ("CPX", "dp"), 0xEC: ("CPX", "abs"),
        0x84: ("STY", "dp"), 0x8C: ("STY", "abs"), 0x94: ("STY", "dpx"),
        0x86: ("STX", "dp"), 0x8E: ("STX", "abs"), 0x96: ("STX", "dpy"),
        0x10: ("BPL", "rel8"), 0x30: ("BMI", "rel8"), 0x50: ("BVC", "rel8"), 0x70: ("BVS", "rel8"),
        0x90: ("BCC", "rel8"), 0xB0: ("BCS", "rel8"), 0xD0: ("BNE", "rel8"), 0xF0: ("BEQ", "rel8"),
        0x80: ("BRA", "rel8"), 0x82: ("BRL", "rel16"),
        0x4C: ("JMP", "jabs"), 0x5C: ("JML", "jlong"), 0x6C: ("JMP", "jind"), 0x7C: ("JMP", "jindx"),
        0xDC: ("JML", "jindl"), 0x20: ("JSR", "jabs"), 0xFC: ("JSR", "jindx"), 0x22: ("JSL", "jlong"),
        0x60: ("RTS", "imp"), 0x6B: ("RTL", "imp"), 0x40: ("RTI", "imp"),
        0x08: ("PHP", "imp"), 0x28: ("PLP", "imp"), 0x48: ("PHA", "imp"), 0x68: ("PLA", "imp"),
        0xDA: ("PHX", "imp"), 0x5A: ("PHY", "imp"), 0xFA: ("PLX", "imp"), 0x7A: ("PLY", "imp"),
        0x8B: ("PHB", "imp"), 0xAB: ("PLB", "imp"), 0x0B: ("PHD", "imp"), 0x2B: ("PLD", "imp"),
        0x4B: ("PHK", "imp"), 0xF4: ("PEA", "pea"), 0xD4: ("PEI", "pei"), 0x62: ("PER", "per"),
        0xAA: ("TAX", "imp"), 0xA8: ("TAY", "imp"), 0xBA: ("TSX", "imp"), 0x9B: ("TXY", "imp"),
        0xBB: ("TYX", "imp"), 0x8A: ("TXA", "imp"), 0x98: ("TYA", "imp"), 0x9A: ("TXS", "imp"),
        0x1B: ("TCS", "imp"), 0x3B: ("TSC", "imp"), 0x5B: ("TCD", "imp"), 0x7B: ("TDC", "imp"),
        0xEB: ("XBA", "imp"), 0xE8: ("INX", "imp"), 0xC8: ("INY", "imp"), 0xCA: ("DEX", "imp"),
        0x88: ("DEY", "imp"),
        0x18: ("CLC", "imp"), 0x38: ("SEC", "imp"), 0x58: ("CLI", "imp"), 0x78: ("SEI", "imp"),
        0xB8: ("CLV", "imp"), 0xD8: ("CLD", "imp"), 0xF8: ("SED", "imp"),
        0xC2: ("REP", "imm8"), 0xE2: ("SEP", "imm8"), 0xFB: ("XCE", "imp"),
        0x00: ("BRK", "sig"), 0x02: ("COP", "sig"), 0x42: ("WDM", "sig"), 0xEA: ("NOP", "imp"),
        0xCB: ("WAI", "imp"), 0xDB: ("STP", "imp"), 0x44: ("MVP", "move"), 0x54: ("MVN", "move"),
    })
    assert len(t) == 256, len(t)
    return t


OPCODES = _build()

BRANCH_CONDITIONS = {
    "BPL": "!c->N", "BMI": "c->N", "BVC": "!c->V", "BVS": "c->V",
    "BCC": "!c->C", "BCS": "c->C", "BNE": "!c->Z", "BEQ": "c->Z",
}


def length(op, m, x):
    """Instruction bytes under the given widths."""
    name, mode = OPCODES[op]
    n = 1 + MODE_OPERAND_BYTES[mode]
    if mode == "imm_m" and not m:
        n += 1
    if mode == "imm_x" and not x:
        n += 1
    return n
