"""The whole program: routines found from the interrupt vectors, the reset
code, the configured entries and the coverage discoveries (with the
routines captured in work RAM), each traced in every width variant it is
entered with, until nothing new turns up."""
from regen.analysis import Body, Tracer
from regen.rom import in_work_ram, wram_window_end

VECTOR_NMI = 0xFFEA
VECTOR_IRQ = 0xFFEE
VECTOR_RESET = 0xFFFC
MAX_EXIT_ROUNDS = 4


def fnv1a(data):
    h = 0x811C9DC5
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


class Program:
    def __init__(self, rom, entries=(), skip=(), follow_tables=True):
        """entries: (address, [(m, x), ...] or None for all four, label or None).
        Without follow_tables the targets of jump tables (and whatever only
        they call) get no body unless given as entries: those calls go
        through the dispatcher (a program that coverage capture completes)."""
        self.rom = rom
        self.follow_tables = follow_tables
        self.extra = list(entries)
        self.skip = set(a & 0xFFFFFF for a in skip)
        self.bodies = {}
        self.exit_widths = {}

    def vector_roots(self):
        roots = []
        for at, label in ((VECTOR_NMI, "I_NMI"), (VECTOR_IRQ, "I_IRQ")):
            target = self.rom.vector(at)
            if target and self.rom.in_rom(target):
                roots.append((target, label))
        return roots

    def build(self, progress=None):
        for _ in range(MAX_EXIT_ROUNDS):
            self._discover(progress)
            widths = {}
            for key, b in self.bodies.items():
                if b.ok and len(b.exits) == 1:
                    widths[key] = next(iter(b.exits))
            if widths == self.exit_widths:
                break
            self.exit_widths = widths
        return self

    def _discover(self, progress):
        rom = self.rom
        bodies = {}
        work = []

        def want(addr, m, x, kind, label=None):
            addr &= 0xFFFFFF
            if addr in self.skip or not rom.in_rom(addr):
                return
            key = (addr, m, x)
            if key in bodies:
                return
            b = Body(addr, m, x, kind, label or "F_%06X" % addr)
            bodies[key] = b
            work.append(b)

        def add_main(pc, proven):
            """A resume point of the main thread. The frame driver stops there
            whatever the widths, so the widths the trace did not prove get a
            body that only hands the main thread to the interpreter."""
            pc &= 0xFFFFFF
            if pc in self.skip or not rom.in_rom(pc):
                return
            for m in (0, 1):
                for x in (0, 1):
                    key = (pc, m, x)
                    b = bodies.get(key)
                    if b is not None and b.kind == "call" and in_work_ram(pc):
                        # Captured where the main thread jumped into code it
                        # copied to work RAM: a resume point, not a routine.
                        b = None
                    if b is None:
                        b = Body(pc, m, x, "main", "M_%06X" % pc)
                        b.stub = (m, x) != proven
                        bodies[key] = b
                        if not b.stub:
                            work.append(b)
                    elif b.kind == "main" and b.stub and (m, x) == proven:
                        b.stub = False
                        work.append(b)

        main_pcs = set()
        for addr, label in self.vector_roots():
            for m in (0, 1):
                for x in (0, 1):
                    want(addr, m, x, "vector", label)
        # The reset code runs once, on the interpreter, as the main thread;
        # it is followed only to find the routines it calls.
        reset = rom.vector(VECTOR_RESET)
        seeds = []
        if rom.in_rom(reset):
            t = Tracer(rom, self.exit_widths, discovery=True)
            t.trace(Body(reset, 1, 1, "call", "reset"), e=1)
            seeds.append(t)
            # The main thread enters generated code where it leaves emulation
            # mode and where it resumes after waiting for an interrupt.
            for pc in t.native_starts:
                add_main(pc, (1, 1))
            for pc, m, x in t.waits:
                add_main(pc + 1, (m, x))
            for pc, m, x in t.loop_heads:
                add_main(pc, (m, x))
            main_pcs.update(b.entry for b in bodies.values() if b.kind == "main")
        for addr, widths, label in self.extra:
            for m, x in widths or ((0, 0), (0, 1), (1, 0), (1, 1)):
                want(addr, m, x, "call", label)

        def take(t):
            for _site, target, m, x in t.calls:
                want(target, m, x, "call")
            if not self.follow_tables:
                return
            for _site, targets, m, x, _is_call in t.tables:
                for target in targets:
                    want(target, m, x, "call")

        for t in seeds:
            take(t)
        done = 0
        while work:
            b = work.pop()
            t = Tracer(rom, self.exit_widths, main_pcs=main_pcs)
            t.trace(b)
            take(t)
            if b.kind == "main":
                for pc, m, x in t.loop_heads + t.ram_resumes:
                    add_main(pc, (m, x))
                    main_pcs.add(pc)
            done += 1
            if progress and done % 64 == 0:
                progress(done, done + len(work))
        self.bodies = bodies

    def main_entries(self):
        """Addresses where all four width forms are main-thread bodies."""
        count = {}
        for b in self.translated():
            if b.kind == "main":
                count[b.entry] = count.get(b.entry, 0) + 1
        return sorted(pc for pc, n in count.items() if n == 4)

    def ram_guards(self):
        """(entry, length, FNV-1a) for every work-RAM entry with a body
        (keyed by the address the CPU runs it at, the low-RAM mirror
        included): the bytes from the entry to the end of the last
        instruction any of its bodies translated, as the snapshot had them.
        The runtime hashes the same bytes before it lets a body run."""
        ends = {}
        for b in self.translated():
            if not in_work_ram(b.entry):
                continue
            end = b.entry + 1
            for st in b.steps.values():
                if st.action not in ("handover", "resume") and st.insn.size:
                    end = max(end, st.insn.pc + st.insn.size)
            ends[b.entry] = max(ends.get(b.entry, 0), end)
        guards = []
        for entry in sorted(ends):
            length = min(ends[entry], wram_window_end(entry)) - entry
            guards.append((entry, length, fnv1a(self.rom.bytes_at(entry, length))))
        return guards

    def translated(self):
        return [b for b in self.bodies.values() if b.ok]

    def refused(self):
        return [b for b in self.bodies.values() if not b.ok]

    def handovers(self):
        """(body name, address, why) of every place a body gives way to the
        interpreter."""
        out = []
        for b in self.translated():
            for key, st in sorted(b.steps.items()):
                if st.action == "handover":
                    out.append((b.name, key[0], st.note))
                elif st.action in ("ijump", "icall"):
                    out.append((b.name, key[0], st.note or "indirect " + ("call" if st.action == "icall" else "jump")))
        return out
