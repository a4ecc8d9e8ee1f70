import os
import shutil
import subprocess
import tempfile
import unittest

from regen.emit import emit_program
from regen.opcodes import OPCODES
from regen.program import Program
from regen.rom import Rom
from regen.tests.romkit import lorom

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def every_opcode_rom():
    """One routine per opcode at $8000 + 16 * op: the opcode, operand bytes
    that keep jumps near, then RTS."""
    blobs = []
    for op in range(256):
        at = 0x8000 + 16 * op
        blobs.append((at, bytes([op, 0x02, 0x00, 0x00, 0x60, 0x60, 0x60, 0x60])))
    return Rom(lorom(b"", extra=blobs))


def compiles_cleanly(test, files, names):
    """The emitted files written out; each of `names` must compile with
    every warning an error (skipped without a C++ compiler)."""
    cxx = shutil.which("g++") or shutil.which("c++")
    if not cxx:
        test.skipTest("no C++ compiler to check the emitted code")
    with tempfile.TemporaryDirectory() as d:
        for name, text in files.items():
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        for name in names:
            r = subprocess.run([cxx, "-std=c++20", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-x", "c++",
                                "-I", REPO, "-I", d, os.path.join(d, name)], capture_output=True, text=True)
            test.assertEqual(r.returncode, 0, r.stderr[-3000:])


class EveryOpcode(unittest.TestCase):
    def test_every_opcode_in_every_width_has_a_template_that_compiles(self):
        rom = every_opcode_rom()
        entries = [(0x8000 + 16 * op, None, None) for op in range(256)]
        p = Program(rom, entries).build()
        files = emit_program(p)
        # Every opcode appears in a translated body or as a hand-over.
        seen = set()
        for b in p.translated():
            for st in b.steps.values():
                seen.add(st.insn.op)
        refused = {b.entry for b in p.refused()}
        for op in range(256):
            at = 0x8000 + 16 * op
            self.assertTrue(op in seen or at in refused, "%02X %s" % (op, OPCODES[op][0]))
        compiles_cleanly(self, files, ("bodies.c", "dispatch_v2.c"))


class ModuleRecord(unittest.TestCase):
    def test_entries_sorted_with_slots_by_width_and_digests(self):
        rom = Rom(lorom(bytes([0x60]), extra=[(0x8100, bytes([0x60]))]))
        p = Program(rom, [(0x8100, [(1, 0)], None), (0x8000, [(0, 1), (1, 1)], None)]).build()
        text = emit_program(p)["dispatch_v2.c"]
        self.assertIn("{0x008000, {nullptr, F_008000_M0X1, nullptr, F_008000_M1X1}, 0},", text)
        self.assertLess(text.index("0x008000, {"), text.index("0x008100, {"))
        self.assertIn('"%s",' % rom.sha256, text)
        self.assertIn("{0xFFFFFFFFu, 0, 0}", text)
        # The generation digest changes with the generated text.
        p2 = Program(rom, [(0x8100, [(1, 1)], None)]).build()
        digest = [line for line in text.splitlines() if len(line.strip()) == 67][-1]
        self.assertNotIn(digest, emit_program(p2)["dispatch_v2.c"])


class TransferStart(unittest.TestCase):
    def body_lines(self, store):
        """A routine at $8100: LDA #1 / <store> / INX / INY / RTS (M1X1)."""
        code = bytes([0xA9, 0x01]) + store + bytes([0xE8, 0xC8, 0x60])
        rom = Rom(lorom(bytes([0x60]), extra=[(0x8100, code)]))
        p = Program(rom, [(0x8100, [(1, 1)], None)]).build()
        text = emit_program(p)["bodies.c"]
        start = text.index("int32_t F_008100_M1X1")
        return text[start:text.index("\n}\n", start)].splitlines(), 0x8102 + len(store)

    def test_a_store_that_can_start_dma_ends_its_block_and_checks_the_deadline(self):
        for what, store in (("STA abs", bytes([0x8D, 0x0B, 0x42])), ("STA long", bytes([0x8F, 0x0B, 0x42, 0x00])),
                            ("STZ abs", bytes([0x9C, 0x0B, 0x42])), ("STX abs", bytes([0x8E, 0x0B, 0x42]))):
            with self.subTest(what):
                lines, after = self.body_lines(store)
                at = next(n for n, line in enumerate(lines) if "420B" in line)
                # The store's own time is charged after the transfer started.
                self.assertEqual(lines[at + 1].strip(), "aot::block<false>(c, %d, %d, 1);"
                                 % (len(store), 5 if what == "STA long" else 4))
                self.assertIn("loop_must_yield", lines[at + 2])
                self.assertIn("bridge_yield_to_interpreter(c, 0x%06X)" % after, lines[at + 2])
                # The instructions after the transfer are charged after it.
                self.assertEqual(lines[at + 3].strip(), "aot::block<false>(c, 3, 10, 3);")

    def test_other_stores_keep_one_block(self):
        lines, _ = self.body_lines(bytes([0x8F, 0x0B, 0x42, 0x7E]))  # $420B of the work-RAM bank
        self.assertFalse(any("loop_must_yield" in line for line in lines), lines)
        self.assertEqual(sum("aot::block<" in line for line in lines), 1)


class IoTiming(unittest.TestCase):
    """LDA #1 / <access> / INX / RTS: an access to an I/O register happens
    at the clock the interpreter has at that instruction, so the block
    before it ends there and the instruction's own time comes after it."""

    def lines_of(self, access):
        code = bytes([0xA9, 0x01]) + access + bytes([0xE8, 0x60])
        rom = Rom(lorom(bytes([0x60]), extra=[(0x8100, code)]))
        text = emit_program(Program(rom, [(0x8100, [(1, 1)], None)]).build())["bodies.c"]
        start = text.index("int32_t F_008100_M1X1")
        return [line.strip() for line in text[start:text.index("\n}\n", start)].splitlines()]

    def test_io_accesses_are_charged_at_their_instruction(self):
        for what, access in (("LDA $2137", bytes([0xAD, 0x37, 0x21])), ("STA $2100,X", bytes([0x9D, 0x00, 0x21])),
                             ("LDA $80:4212", bytes([0xAF, 0x12, 0x42, 0x80])), ("BIT $4212", bytes([0x2C, 0x12, 0x42])),
                             ("STZ $420C", bytes([0x9C, 0x0C, 0x42]))):
            with self.subTest(what):
                lines = self.lines_of(access)
                blocks = [n for n, line in enumerate(lines) if line.startswith("aot::block<")]
                self.assertEqual(len(blocks), 2, lines)
                self.assertEqual(lines[blocks[0]], "aot::block<false>(c, 2, 2, 1);")  # LDA # alone
                # The access's own line comes before the block that charges it.
                self.assertTrue(lines[blocks[1] - 1].startswith("aot::"), lines)
                self.assertIn("%02X%02X" % (access[2], access[1]), lines[blocks[1] - 1])

    def test_other_accesses_share_the_block(self):
        for what, access in (("LDA $0300", bytes([0xAD, 0x00, 0x03])), ("LDA $7E:2137", bytes([0xAF, 0x37, 0x21, 0x7E])),
                             ("LDA $8000", bytes([0xAD, 0x00, 0x80])), ("LDA ($10),Y", bytes([0xB1, 0x10]))):
            with self.subTest(what):
                lines = self.lines_of(access)
                self.assertEqual(sum(line.startswith("aot::block<") for line in lines), 1, lines)


def body_text(text, name):
    start = text.index("int32_t %s(CpuState* c)" % name)
    return text[start:text.index("\n}\n", start)]


class WorkRamSelfWrites(unittest.TestCase):
    """A work-RAM body checks its own bytes after every write that may reach
    them and after every call; ROM bodies never do."""

    def checked(self, insn, at=0x7E2000):
        """Whether `insn`, followed by RTL (after a push, by the pulls that
        balance it, then RTL), is checked in a body at `at` (M1X1); the
        check hands over at the next instruction."""
        tail = {0x48: bytes([0x68]), 0xF4: bytes([0xFA, 0x7A])}.get(insn[0], b"")
        code = insn + tail + bytes([0x6B]) + bytes(8)
        rom = Rom(lorom(bytes([0x60])))
        rom.add_ram_code(at, code)
        p = Program(rom, [(at, [(1, 1)], None)]).build()
        text = body_text(emit_program(p)["bodies.c"], "F_%06X_M1X1" % at)
        checks = [line for line in text.splitlines() if "aot_note_rewrite" in line]
        for line in checks:
            self.assertIn("aot_note_rewrite(0x%06X, 0x%06X)" % (at, at + len(insn)), line)
            # After a push the interpreter's exit mark sits above the pushed bytes.
            depth = {0x48: 1, 0xF4: 2}.get(insn[0], 0)
            self.assertIn("aot_continue_interp(c, 0x%06X, %d, false)" % (at + len(insn), depth), line)
        return bool(checks)

    def test_which_writes_are_checked(self):
        cases = [
            # (what, instruction, body address, checked)
            ("long store into its own bytes", bytes([0x8F, 0x04, 0x20, 0x7E]), 0x7E2000, True),
            ("long store just past its bytes", bytes([0x8F, 0x05, 0x20, 0x7E]), 0x7E2000, False),
            ("long store elsewhere in work RAM", bytes([0x8F, 0x00, 0x30, 0x7E]), 0x7E2000, False),
            ("long store to the other work-RAM bank", bytes([0x8F, 0x02, 0x20, 0x7F]), 0x7E2000, False),
            ("long store to a register", bytes([0x8F, 0x00, 0x21, 0x00]), 0x7E2000, False),
            ("long store to the WRAM port", bytes([0x8F, 0x80, 0x21, 0x00]), 0x7E2000, True),
            ("long store starting DMA", bytes([0x8F, 0x0B, 0x42, 0x80]), 0x7E2000, True),
            ("long store through the mirror into a low body", bytes([0x8F, 0x04, 0x03, 0x80]), 0x7E0300, True),
            ("absolute store no data bank brings near", bytes([0x8D, 0x00, 0x01]), 0x7E2000, False),
            ("absolute store that data bank $7E brings in", bytes([0x8D, 0x02, 0x20]), 0x7E2000, True),
            ("absolute store into a mirror body", bytes([0x8D, 0x02, 0x03]), 0x000300, True),
            ("indexed store", bytes([0x9D, 0x00, 0x01]), 0x7E2000, True),
            ("long indexed store", bytes([0x9F, 0x00, 0x00, 0x7E]), 0x7E2000, True),
            ("direct-page store", bytes([0x85, 0x10]), 0x7E2000, True),
            ("store through a pointer", bytes([0x91, 0x10]), 0x7E2000, True),
            ("store through a long pointer", bytes([0x87, 0x10]), 0x7E2000, True),
            ("STZ absolute into its bytes", bytes([0x9C, 0x01, 0x20]), 0x7E2000, True),
            ("INC absolute into its bytes", bytes([0xEE, 0x01, 0x20]), 0x7E2000, True),
            ("INC A", bytes([0x1A]), 0x7E2000, False),
            ("a load", bytes([0xAD, 0x01, 0x20]), 0x7E2000, False),
            ("push above the low mirror", bytes([0x48]), 0x7E2000, False),
            ("push in low work RAM", bytes([0x48]), 0x7E0300, True),
            ("PEA in a mirror body", bytes([0xF4, 0x00, 0x00]), 0x000300, True),
            ("block move into the other bank", bytes([0x54, 0x7F, 0x00]), 0x7E2000, False),
            ("block move into its bank", bytes([0x54, 0x7E, 0x00]), 0x7E2000, True),
            ("block move into a system bank", bytes([0x44, 0x00, 0x7F]), 0x7E2000, True),
        ]
        for what, insn, at, expect in cases:
            with self.subTest(what):
                self.assertEqual(self.checked(insn, at), expect)

    def test_a_checked_store_computes_its_address_once_and_ends_its_block(self):
        # STA ($10),Y / INX / RTL: the pointer is read once, and the INX is
        # charged in a block of its own after the check.
        rom = Rom(lorom(bytes([0x60])))
        rom.add_ram_code(0x7E2000, bytes([0x91, 0x10, 0xE8, 0x6B]) + bytes(8))
        p = Program(rom, [(0x7E2000, [(1, 1)], None)]).build()
        lines = body_text(emit_program(p)["bodies.c"], "F_7E2000_M1X1").splitlines()
        at = next(n for n, line in enumerate(lines) if "aot_note_rewrite" in line)
        self.assertEqual(lines[at].count("aot::dpiy("), 1)
        self.assertIn("aot::wrv<8>(c, ea, c->A);", lines[at])
        [(_, length, fnv)] = p.ram_guards()
        self.assertIn("aot::rewrote(ea, 0x02000, %d, 0x%08Xu)" % (length, fnv), lines[at])
        self.assertEqual(lines[at + 1].strip(), "aot::block<false>(c, 2, 8, 2);")

    def test_calls_are_followed_by_a_check_in_work_ram_only(self):
        # JSR $8100 / RTS in work RAM and in ROM; $8100: RTS.
        call = bytes([0x20, 0x00, 0x81, 0x60])
        rom = Rom(lorom(bytes([0x60]), extra=[(0x8100, bytes([0x60])), (0x8200, call)]))
        rom.add_ram_code(0x7E8000, call + bytes(8))
        p = Program(rom, [(0x7E8000, [(1, 1)], None), (0x8200, [(1, 1)], None)]).build()
        text = emit_program(p)["bodies.c"]
        ram = body_text(text, "F_7E8000_M1X1")
        self.assertIn("if (aot::bytes_differ(0x08000, 4, ", ram)
        self.assertIn("aot_note_rewrite(0x7E8000, 0x7E8003); return aot::leave(aot_continue_interp(c, 0x7E8003, 0, false));",
                      ram)
        # ROM code, the same instructions: none of the checks.
        rom_text = body_text(text, "F_008200_M1X1")
        for word in ("bytes_differ", "rewrote", "pushed_into", "aot_note_rewrite"):
            self.assertNotIn(word, rom_text)

    def test_every_opcode_in_a_low_work_ram_body_compiles(self):
        # The every-opcode image as code copied to $7E:0000-$0FFF, where
        # pushes can reach it too.
        image = every_opcode_rom()
        rom = Rom(lorom(bytes([0x60])))
        rom.add_ram_code(0x7E0000, bytes(image.byte(0x8000 + i) for i in range(0x1000)))
        p = Program(rom, [(0x7E0000 + 16 * op, None, None) for op in range(256)]).build()
        text = emit_program(p)
        self.assertIn("aot::pushed_into(c, ", text["bodies.c"])
        self.assertIn("aot::rewrote(ea, ", text["bodies.c"])
        compiles_cleanly(self, text, ("bodies.c",))


if __name__ == "__main__":
    unittest.main()
