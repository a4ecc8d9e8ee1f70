"""Command line of the translator.

    python3 -m regen generate --project-root DIR --rom FILE [--cfg-dir recomp]
        [--out-dir src/gen] [--funcs-h recomp/funcs.h] [--cfg-roots]
        [--no-table-targets] [--expected-crc32 HEX] [--expected-sha256 HEX] [--coverage FILE]...
        [--report FILE] [--json-progress]

Exit codes: 0 done, 1 failed, 2 bad command line, 3 the ROM is not the
expected dump. With --json-progress, progress goes to standard output as
one JSON object a line ("phase" and "log" events); everything else goes to
standard error."""
import argparse
import json
import os
import sys

from regen.emit import emit_program
from regen.inputs import ConfigError, project_inputs
from regen.program import Program
from regen.rom import Rom, RomError

EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_WRONG_ROM = 3


class Progress:
    def __init__(self, json_lines):
        self.json_lines = json_lines

    @staticmethod
    def _line(event):
        # Compact separators: readers find members by the exact text "name":"
        print(json.dumps(event, separators=(",", ":")), flush=True)

    def phase(self, phase, message, pct):
        if self.json_lines:
            self._line({"event": "phase", "phase": phase, "message": message, "pct": round(pct, 3)})
        else:
            print("[%3d%%] %s" % (int(pct * 100), message), file=sys.stderr)

    def log(self, message, event="log"):
        if self.json_lines:
            self._line({"event": event, "message": message})
        else:
            print(message, file=sys.stderr)


def _under(root, path):
    return path if os.path.isabs(path) else os.path.join(root, path)


def _write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return  # unchanged: keep the time stamp, so nothing rebuilds
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def generate(args):
    progress = Progress(args.json_progress)
    root = args.project_root
    progress.phase("load", "Reading ROM", 0.05)
    try:
        rom = Rom.load(args.rom)
    except RomError as e:
        progress.log("error: %s" % e, "error")
        return EXIT_FAILED
    if args.expected_sha256 and rom.sha256 != args.expected_sha256.lower():
        progress.log("error: ROM SHA-256 %s is not the expected %s" % (rom.sha256, args.expected_sha256), "error")
        return EXIT_WRONG_ROM
    if args.expected_crc32 and rom.crc32 != args.expected_crc32.lower().rjust(8, "0"):
        progress.log("error: ROM CRC-32 %s is not the expected %s" % (rom.crc32, args.expected_crc32), "error")
        return EXIT_WRONG_ROM
    try:
        cfg_dir = _under(root, args.cfg_dir) if args.cfg_dir else None
        ram_routines = []
        entries, skip = project_inputs(cfg_dir, args.coverage, rom.sha256, ram_routines)
        # Routines the game ran from work RAM: their snapshots become code
        # to translate, each body behind a guard on the bytes it was made from.
        for entry, data, width in ram_routines:
            rom.add_ram_code(entry, data)
            entries.append((entry, [width], None))
    except (ConfigError, OSError, RomError) as e:
        progress.log("error: %s" % e, "error")
        return EXIT_FAILED
    progress.phase("trace", "Tracing %d configured and discovered entries" % len(entries), 0.15)

    shown = [0.15]

    def traced(done, total):
        # A second round (callees' exit widths changed) must not move the bar back.
        shown[0] = max(shown[0], 0.15 + 0.55 * done / max(total, 1))
        progress.phase("trace", "Traced %d of %d bodies" % (done, total), shown[0])

    program = Program(rom, entries, skip, follow_tables=not args.no_table_targets).build(traced)
    ok, refused, handovers = program.translated(), program.refused(), program.handovers()
    progress.phase("emit", "Writing %d bodies" % len(ok), 0.75)
    out_dir = _under(root, args.out_dir)
    header = os.path.basename(args.funcs_h) if args.funcs_h else "funcs.h"
    files = emit_program(program, header)
    for name, text in sorted(files.items()):
        _write(os.path.join(out_dir, name), text)
    if args.funcs_h:
        _write(_under(root, args.funcs_h), files[header])
    for b in refused:
        progress.log("interpreted: %s ($%06X): %s" % (b.name, b.entry, b.reason))
    for name, pc, why in handovers:
        progress.log("hand-over: %s at $%06X: %s" % (name, pc, why))
    if args.report:
        report = {
            "rom_sha256": rom.sha256, "mapper": rom.mapper,
            "bodies": len(ok),
            "interpreted_bodies": [{"body": b.name, "entry": "0x%06X" % b.entry, "reason": b.reason}
                                   for b in refused],
            "handovers": [{"body": n, "at": "0x%06X" % pc, "reason": why} for n, pc, why in handovers],
            "files": sorted(files),
        }
        _write(args.report, json.dumps(report, indent=1) + "\n")
    progress.phase("done", "Generated %d bodies (%d left to the interpreter, %d hand-overs)"
                   % (len(ok), len(refused), len(handovers)), 1.0)
    return 0


def main(argv):
    p = argparse.ArgumentParser(prog="talvor", description="65816 to C++ translator")
    sub = p.add_subparsers(dest="command")
    g = sub.add_parser("generate")
    g.add_argument("--project-root", default=".")
    g.add_argument("--rom", required=True)
    g.add_argument("--cfg-dir", default="recomp")
    g.add_argument("--out-dir", default="src/gen")
    g.add_argument("--funcs-h", default=None)
    g.add_argument("--cfg-roots", action="store_true", help="take routine entries from the config folder")
    g.add_argument("--expected-crc32")
    g.add_argument("--expected-sha256")
    g.add_argument("--coverage", action="append", default=[])
    g.add_argument("--no-table-targets", action="store_true",
                   help="leave jump-table targets to the dispatcher unless they are entries")
    g.add_argument("--report")
    g.add_argument("--json-progress", action="store_true")
    try:
        args = p.parse_args(argv)
    except SystemExit as e:
        return EXIT_USAGE if e.code else 0
    if args.command != "generate":
        p.print_usage(sys.stderr)
        return EXIT_USAGE
    try:
        return generate(args)
    except Exception as e:  # a translator fault must not look like success
        print("talvor generate: internal error: %r" % (e,), file=sys.stderr)
        return EXIT_FAILED
