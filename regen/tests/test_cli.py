import json
import os
import subprocess
import sys
import tempfile
import unittest

from regen.inputs import ConfigError, project_inputs, read_coverage, read_entry_list
from regen.rom import Rom
from regen.tests.romkit import lorom

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_cli(*args):
    return subprocess.run([sys.executable, "-m", "regen", *args], cwd=REPO, capture_output=True, text=True)


class EntryLists(unittest.TestCase):
    def write(self, d, name, text):
        path = os.path.join(d, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_entries_widths_labels_and_skips(self):
        with tempfile.TemporaryDirectory() as d:
            path = self.write(d, "bank00.cfg", "# c\nentry 00:8123 M1X1 m0x0 Helper\nentry $C08000\nskip 8200\n")
            entries, skip = read_entry_list(path)
        self.assertEqual(entries, [(0x8123, [(1, 1), (0, 0)], "Helper"), (0xC08000, None, None)])
        self.assertEqual(skip, [0x8200])

    def test_a_bad_line_names_file_and_line(self):
        for text in ("entry zz\n", "entry 8000 not-a-name\n", "jump 8000\n"):
            with self.subTest(text), tempfile.TemporaryDirectory() as d:
                path = self.write(d, "bank00.cfg", "# ok\n" + text)
                with self.assertRaisesRegex(ConfigError, "bank00.cfg:2"):
                    read_entry_list(path)

    def test_coverage_journal_and_checkpoint(self):
        ident = {"rom_sha256": "ab" * 32}
        row = {"site_pc24": "0x008010", "target_pc24": "0x00A000", "entry_mx": "M0X1", "emulation": 0}
        other = dict(row, target_pc24="0x00B000")
        emu = dict(row, target_pc24="0x00C000", emulation=1)
        lines = [
            {"schema": "talvor tier2 discovery v2", "identity": ident, "row": row},
            {"schema": "talvor tier2 discovery v2", "identity": {"rom_sha256": "cd" * 32}, "row": other},
            {"schema": "talvor tier2 discovery v2", "identity": ident, "row": emu},
        ]
        with tempfile.TemporaryDirectory() as d:
            journal = self.write(d, "cap.jsonl", "".join(json.dumps(x) + "\n" for x in lines) + '{"torn')
            checkpoint = self.write(d, "cap.json", json.dumps(
                {"identity": ident, "discoveries": [dict(row, target_pc24="0x00A100", entry_mx="M1X1")],
                 "checkpoint_complete": True}))
            self.assertEqual(read_coverage(journal, "ab" * 32), [(0xA000, [(0, 1)], None)])
            self.assertEqual(read_coverage(checkpoint, "ab" * 32), [(0xA100, [(1, 1)], None)])
            # Files in the config folder's coverage subfolder are read too.
            os.makedirs(os.path.join(d, "recomp", "coverage"))
            os.rename(journal, os.path.join(d, "recomp", "coverage", "cap.jsonl"))
            entries, _ = project_inputs(os.path.join(d, "recomp"), [], "ab" * 32)
            self.assertEqual(entries, [(0xA000, [(0, 1)], None)])

    def test_checkpoint_work_ram_routines(self):
        ident = {"rom_sha256": "ab" * 32}
        good = {"entry_pc24": "0x7E2000", "entry_mx": "M1X0", "emulation": 0, "bytes": "A9116B00"}
        routines = [good,
                    dict(good, entry_pc24="0x7F0100", emulation=1),      # emulation mode: not translated
                    dict(good, entry_pc24="0x008000"),                  # not work RAM
                    dict(good, entry_pc24="0x800300"),                  # work RAM through the low mirror
                    dict(good, entry_pc24="0x400300"),                  # no mirror in this bank
                    dict(good, entry_pc24="0x7E3000", bytes="zz"),      # unreadable bytes
                    dict(good, entry_pc24="0x7E4000", entry_mx="M2X2")]
        with tempfile.TemporaryDirectory() as d:
            mine = self.write(d, "a.json", json.dumps({"identity": ident, "ram_routines": routines}))
            theirs = self.write(d, "b.json", json.dumps({"identity": {"rom_sha256": "cd" * 32},
                                                          "ram_routines": [good]}))
            found = []
            project_inputs(None, [mine, theirs], "ab" * 32, found)
            code = bytes([0xA9, 0x11, 0x6B, 0x00])
            self.assertEqual(found, [(0x7E2000, code, (1, 0)), (0x800300, code, (1, 0))])


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.rom = os.path.join(self.dir.name, "game.sfc")
        with open(self.rom, "wb") as f:
            f.write(lorom(bytes([0x60]), nmi=0x8010, extra=[(0x8010, bytes([0x40]))]))

    def tearDown(self):
        self.dir.cleanup()

    def test_progress_stream_and_output_files(self):
        out = os.path.join(self.dir.name, "gen")
        r = run_cli("generate", "--project-root", self.dir.name, "--rom", self.rom, "--out-dir", out,
                    "--funcs-h", "recomp/funcs.h", "--json-progress")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(all('"event":"' in line for line in r.stdout.splitlines()), r.stdout)
        events = [json.loads(line) for line in r.stdout.splitlines()]
        phases = [e for e in events if e["event"] == "phase"]
        self.assertGreaterEqual(len(phases), 3)
        self.assertEqual([e["pct"] for e in phases], sorted(e["pct"] for e in phases))
        self.assertEqual(phases[-1]["pct"], 1.0)
        self.assertEqual(sorted(os.listdir(out)), ["bodies.c", "dispatch_v2.c", "funcs.h"])
        self.assertTrue(os.path.isfile(os.path.join(self.dir.name, "recomp", "funcs.h")))

    def test_exit_codes(self):
        sha = Rom.load(self.rom).sha256
        cases = [
            ("expected digest matches", ["--expected-sha256", sha.upper()], 0),
            ("wrong dump by SHA-256", ["--expected-sha256", "00" * 32], 3),
            ("wrong dump by CRC-32", ["--expected-crc32", "12345678"], 3),
            ("unreadable ROM", ["--rom", os.path.join(self.dir.name, "missing.sfc")], 1),
        ]
        for name, extra, code in cases:
            with self.subTest(name):
                args = ["generate", "--project-root", self.dir.name, "--rom", self.rom,
                        "--out-dir", os.path.join(self.dir.name, "gen"), "--json-progress"] + extra
                r = run_cli(*args)
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                if code:
                    self.assertIn('"event":"error"', r.stdout)
        self.assertEqual(run_cli("explode").returncode, 2)


if __name__ == "__main__":
    unittest.main()


class CoverageRoundTrip(unittest.TestCase):
    """A routine reached only through a pointer the game builds in RAM: the
    translator cannot see it until a capture's journal names it."""

    def test_a_journal_discovery_becomes_a_body(self):
        # reset: CLC / XCE / LDX #0 / JSR ($0010,X) / loop: WAI / BRA loop;
        # the routine at $8100 is reachable only through RAM.
        reset = bytes([0x18, 0xFB, 0xA2, 0x00, 0xFC, 0x10, 0x00, 0xCB, 0x80, 0xFD])
        with tempfile.TemporaryDirectory() as d:
            rom = os.path.join(d, "game.sfc")
            with open(rom, "wb") as f:
                f.write(lorom(reset, extra=[(0x8100, bytes([0xA9, 0x01, 0x60]))]))
            sha = Rom.load(rom).sha256
            args = ["generate", "--project-root", d, "--rom", rom, "--cfg-dir", "recomp", "--out-dir", "gen"]
            self.assertEqual(run_cli(*args).returncode, 0)
            with open(os.path.join(d, "gen", "dispatch_v2.c")) as f:
                self.assertNotIn("0x008100", f.read())
            os.makedirs(os.path.join(d, "recomp", "coverage"))
            row = {"site_pc24": "0x008004", "target_pc24": "0x008100", "entry_mx": "M1X1", "emulation": 0,
                   "site_kind": "call_gap", "fallback_reason": "missing_entry", "observed_hits": 1}
            header = {"schema": "talvor tier2 discovery v2", "capture_id": "demo_1_p1_s1", "rom_title": "demo",
                      "sequence": 1, "identity": {"rom_sha256": sha, "module_id": "main"}}
            with open(os.path.join(d, "recomp", "coverage", "capture.jsonl"), "w") as f:
                f.write(json.dumps(dict(header, row=row), separators=(",", ":")) + "\n")
            r = run_cli(*args)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(d, "gen", "dispatch_v2.c")) as f:
                self.assertIn("{0x008100, {nullptr, nullptr, nullptr, F_008100_M1X1}, 0},", f.read())
            with open(os.path.join(d, "gen", "bodies.c")) as f:
                self.assertIn("int32_t F_008100_M1X1(CpuState* c) {", f.read())
