import unittest

from regen.analysis import Body, Tracer
from regen.emit import emit_program
from regen.program import Program, fnv1a
from regen.rom import Rom, RomError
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


class LowRamMirrorCode(unittest.TestCase):
    """Work RAM run as $00-$3F/$80-$BF:$0000-$1FFF: keyed by the address the
    CPU runs it at, and never followed past the mirror's end."""

    def test_snapshots_and_guards_stop_at_the_end_of_the_mirror(self):
        rom = Rom(lorom(bytes([0x60])))
        rom.add_ram_code(0x801FFC, bytes([0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x6B]))
        self.assertEqual(rom.ram_code, [(0x801FFC, bytes([0xEA] * 4))])
        p = Program(rom, [(0x801FFC, [(1, 1)], None)]).build()
        body = p.bodies[(0x801FFC, 1, 1)]
        self.assertTrue(body.ok, body.reason)
        translated = [st.insn for st in body.steps.values() if st.action != "handover"]
        self.assertTrue(translated)
        self.assertTrue(all(i.pc + i.size <= 0x802000 for i in translated))
        self.assertTrue(any(st.action == "handover" for st in body.steps.values()))
        [(entry, length, _)] = p.ram_guards()
        self.assertEqual(entry, 0x801FFC)
        self.assertLessEqual(entry + length, 0x802000)
        for bad in (0x002000, 0x400300, 0xC00300):
            with self.assertRaises(RomError):
                rom.add_ram_code(bad, bytes([0x60]))

    def test_rom_code_calls_and_runs_into_mirror_code_only_through_the_dispatcher(self):
        # $8100: JSR $0300 / JMP $0300; $00:0300: LDA #1 / RTS.
        rom = Rom(lorom(bytes([0x60]), extra=[(0x8100, bytes([0x20, 0x00, 0x03, 0x4C, 0x00, 0x03]))]))
        rom.add_ram_code(0x000300, bytes([0xA9, 0x01, 0x60]) + bytes(8))
        p = Program(rom, [(0x000300, [(1, 1)], None), (0x8100, [(1, 1)], None)]).build()
        self.assertTrue(p.bodies[(0x000300, 1, 1)].ok)
        self.assertEqual(p.ram_guards(), [(0x000300, 3, fnv1a(bytes([0xA9, 0x01, 0x60])))])
        rom_body = p.bodies[(0x8100, 1, 1)]
        self.assertEqual(rom_body.steps[(0x000300, 1, 1)].action, "handover")
        text = emit_program(p)["bodies.c"]
        self.assertIn("aot_call_dynamic(c, 0x000300, AOT_ENTRY_JSR)", text)
        self.assertNotIn("F_000300_M1X1(c)", text)


if __name__ == "__main__":
    unittest.main()


class HandoverReasons(unittest.TestCase):
    def test_the_report_says_what_each_jump_left_to_the_interpreter(self):
        for what, jump, why in (
                ("into work RAM", bytes([0x5C, 0x3A, 0x82, 0x7E]), "jump into work RAM at $7E823A, which no capture holds"),
                ("out of ROM", bytes([0x5C, 0x00, 0x60, 0x30]), "jump out of ROM to $306000"),
                ("through a pointer", bytes([0x6C, 0x00, 0x02]), "indirect jump")):
            with self.subTest(what):
                rom = Rom(lorom(bytes([0x60]), extra=[(0x8100, jump)]))
                p = Program(rom, [(0x8100, [(1, 1)], None)]).build()
                self.assertEqual(p.handovers(), [("F_008100_M1X1", 0x8100, why)])


class MainThreadInWorkRam(unittest.TestCase):
    def test_a_main_thread_jumping_into_captured_work_ram_resumes_there(self):
        # Reset: CLC / XCE / SEP #$30 / JML $7E3000; the captured loop there:
        # INX / BRA back (also listed as a routine, as a capture lists it).
        reset = bytes([0x18, 0xFB, 0xE2, 0x30, 0x5C, 0x00, 0x30, 0x7E])
        rom = Rom(lorom(reset))
        rom.add_ram_code(0x7E3000, bytes([0xE8, 0x80, 0xFD]) + bytes(8))
        p = Program(rom, [(0x7E3000, [(1, 1)], None)]).build()
        self.assertIn(0x7E3000, p.main_entries())
        loop = p.bodies[(0x7E3000, 1, 1)]
        self.assertEqual(loop.kind, "main")  # not a routine
        jumps = [st for b in p.translated() if b.kind == "main" and b.entry < 0x7E0000
                 for st in b.steps.values() if st.action == "resume" and st.target == 0x7E3000]
        self.assertTrue(jumps, "the ROM side resumes the main thread in work RAM")
        self.assertEqual([g[:2] for g in p.ram_guards()], [(0x7E3000, 3)])
        self.assertEqual(p.handovers(), [])
