import unittest

from regen.analysis import Body, Tracer
from regen.program import Program
from regen.rom import Rom
from regen.tests.romkit import lorom


def trace(code, m=1, x=1, kind="call", extra=(), widths=None):
    rom = Rom(lorom(code, extra=extra))
    b = Body(0x8000, m, x, kind, "T")
    t = Tracer(rom, widths or {})
    t.trace(b)
    return b, t


class WidthTracking(unittest.TestCase):
    def test_immediate_length_follows_rep_and_sep(self):
        # REP #$20 / LDA #$1234 / SEP #$20 / LDA #$56 / RTS
        b, _ = trace(bytes([0xC2, 0x20, 0xA9, 0x34, 0x12, 0xE2, 0x20, 0xA9, 0x56, 0x60]))
        self.assertTrue(b.ok, b.reason)
        pcs = sorted((k[0], k[1]) for k in b.steps)
        self.assertEqual(pcs, [(0x8000, 1), (0x8002, 0), (0x8005, 0), (0x8007, 1), (0x8009, 1)])
        self.assertEqual(b.steps[(0x8002, 0, 1)].insn.operand, 0x1234)
        self.assertEqual(b.exits, {(1, 1)})

    def test_plp_restores_the_widths_php_saved(self):
        # PHP / REP #$30 / LDX #$1234 / PLP / LDX #$12 / RTS
        b, _ = trace(bytes([0x08, 0xC2, 0x30, 0xA2, 0x34, 0x12, 0x28, 0xA2, 0x12, 0x60]))
        self.assertTrue(b.ok, b.reason)
        self.assertIn((0x8007, 1, 1), b.steps)
        self.assertEqual(b.exits, {(1, 1)})

    def test_plp_of_a_status_it_did_not_push_hands_over(self):
        # PHA / PLP / RTS: the widths after PLP come from data.
        b, _ = trace(bytes([0x48, 0x28, 0x60]))
        self.assertTrue(b.ok, b.reason)
        self.assertEqual(b.steps[(0x8001, 1, 1)].action, "handover")
        self.assertNotIn((0x8002, 1, 1), b.steps)

    def test_callee_exit_widths_carry_over_to_the_caller(self):
        # JSR $8010 / LDA #imm / RTS, where $8010 is SEP #$20 / RTS.
        code = bytes([0x20, 0x10, 0x80, 0xA9, 0x01, 0x60])
        extra = [(0x8010, bytes([0xE2, 0x20, 0x60]))]
        b, t = trace(code, m=0, extra=extra, widths={(0x8010, 0, 1): (1, 1)})
        self.assertEqual(t.calls, [(0x8000, 0x8010, 0, 1)])
        self.assertEqual(b.steps[(0x8000, 0, 1)].after, (0x8003, 1, 1))
        self.assertEqual(b.steps[(0x8003, 1, 1)].insn.size, 2)


class WholeRoutineRefusals(unittest.TestCase):
    cases = [
        ("pulls its return address", bytes([0x68, 0x68, 0x60])),
        ("returns with its own bytes pushed", bytes([0x48, 0x60])),
        ("depth differs where two paths meet", bytes([0xF0, 0x01, 0x48, 0x60])),
        ("RTI in a called routine", bytes([0x40])),
    ]

    def test_table(self):
        for name, code in self.cases:
            with self.subTest(name):
                b, _ = trace(code)
                self.assertFalse(b.ok)
                self.assertTrue(b.reason)
                self.assertEqual(b.steps, {})

    def test_balanced_pushes_are_fine(self):
        b, _ = trace(bytes([0x48, 0xDA, 0xFA, 0x68, 0x60]))
        self.assertTrue(b.ok, b.reason)


class ProgramDiscovery(unittest.TestCase):
    def test_vectors_calls_and_jump_tables(self):
        # reset: SEI / CLC / XCE / REP #$10 / LDX #0 / JSR ($8040,X) / loop: WAI / BRA loop
        reset = bytes([0x78, 0x18, 0xFB, 0xC2, 0x10, 0xA2, 0x00, 0x00, 0xFC, 0x40, 0x80,
                       0xCB, 0x80, 0xFD])
        table = bytes([0x50, 0x80, 0x60, 0x80, 0x00, 0x00])
        nmi = bytes([0x20, 0x70, 0x80, 0x40])      # JSR $8070 / RTI
        rom = Rom(lorom(reset, nmi=0x8030, extra=[
            (0x8030, nmi), (0x8040, table), (0x8050, bytes([0x60])), (0x8060, bytes([0x60])),
            (0x8070, bytes([0xEA, 0x60]))]))
        p = Program(rom).build()
        keys = {(b.entry, b.m, b.x, b.kind) for b in p.bodies.values()}
        for mx in ((0, 0), (0, 1), (1, 0), (1, 1)):
            self.assertIn((0x8030, mx[0], mx[1], "vector"), keys)
            self.assertIn((0x8070, mx[0], mx[1], "call"), keys)
        # The table's two routines, in the widths of the JSR (16-bit index).
        self.assertIn((0x8050, 1, 0, "call"), keys)
        self.assertIn((0x8060, 1, 0, "call"), keys)
        self.assertNotIn((0x8000, 1, 0, "call"), keys)
        # The main thread enters generated code where it leaves emulation
        # mode, at its loop head and after its WAI: a body for the widths
        # seen there, stubs that hand over for the others.
        self.assertEqual(p.main_entries(), [0x8003, 0x800B, 0x800C])
        for pc, proven in ((0x8003, (1, 1)), (0x800B, (1, 0)), (0x800C, (1, 0))):
            mains = {(b.m, b.x): b.stub for b in p.bodies.values() if b.kind == "main" and b.entry == pc}
            self.assertEqual(mains, {mx: mx != proven for mx in ((0, 0), (0, 1), (1, 0), (1, 1))})

    def test_table_targets_left_to_the_dispatcher_until_given_as_entries(self):
        # reset: CLC / XCE / REP #$10 / LDX #0 / JSR ($8040,X) / JSR $8070 / loop: BRA loop
        reset = bytes([0x18, 0xFB, 0xC2, 0x10, 0xA2, 0x00, 0x00, 0xFC, 0x40, 0x80,
                       0x20, 0x70, 0x80, 0x80, 0xFE])
        table = bytes([0x50, 0x80, 0x60, 0x80, 0x00, 0x00])
        rom = Rom(lorom(reset, extra=[(0x8040, table), (0x8050, bytes([0x20, 0x80, 0x80, 0x60])),
                                      (0x8060, bytes([0x60])), (0x8070, bytes([0x60])),
                                      (0x8080, bytes([0x60]))]))

        def calls(p):
            return {b.entry for b in p.bodies.values() if b.kind == "call"}

        self.assertEqual(calls(Program(rom).build()), {0x8050, 0x8060, 0x8070, 0x8080})
        # Without the tables only the direct call has a body; a routine only
        # a table target calls ($8080) waits for the table target too.
        self.assertEqual(calls(Program(rom, follow_tables=False).build()), {0x8070})
        # What a capture discovers comes back as entries and gets its body,
        # with the routines it calls.
        found = [(0x8050, [(1, 0)], None)]
        self.assertEqual(calls(Program(rom, entries=found, follow_tables=False).build()), {0x8050, 0x8070, 0x8080})

    def test_skip_and_configured_entries(self):
        rom = Rom(lorom(bytes([0x60]), extra=[(0x8100, bytes([0xEA, 0x60]))]))
        p = Program(rom, entries=[(0x8100, [(0, 1)], "Helper")], skip=[0x8000]).build()
        self.assertEqual([(b.entry, b.m, b.x, b.label) for b in p.bodies.values()], [(0x8100, 0, 1, "Helper")])


class WorkRamCode(unittest.TestCase):
    def program(self):
        # A snapshot from $7E:1FFE: NOP / NOP, then the entry at $7E:2000:
        # LDA $10 / BEQ back to $7E:1FFE / RTL. The ROM's reset code jumps
        # straight into work RAM (JML $7E2000).
        rom = Rom(lorom(bytes([0x5C, 0x00, 0x20, 0x7E])))
        rom.add_ram_code(0x7E1FFE, bytes([0xEA, 0xEA, 0xA5, 0x10, 0xF0, 0xFA, 0x6B]) + bytes(8))
        return rom, Program(rom, [(0x7E2000, [(1, 1)], None), (0x8000, [(1, 1)], None)]).build()

    def test_a_body_keeps_to_its_entry_and_its_guard_covers_what_it_translated(self):
        rom, p = self.program()
        body = p.bodies[(0x7E2000, 1, 1)]
        self.assertTrue(body.ok, body.reason)
        below = body.steps[(0x7E1FFE, 1, 1)]
        self.assertEqual(below.action, "handover")
        self.assertIn("guard", below.note)
        code = bytes([0xA5, 0x10, 0xF0, 0xFA, 0x6B])
        h = 0x811C9DC5
        for byte in code:
            h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
        self.assertEqual(p.ram_guards(), [(0x7E2000, len(code), h)])

    def test_rom_code_does_not_run_on_into_work_ram(self):
        _, p = self.program()
        rom_body = p.bodies[(0x8000, 1, 1)]
        self.assertEqual(rom_body.steps[(0x7E2000, 1, 1)].action, "handover")


if __name__ == "__main__":
    unittest.main()
