"""Control-flow recovery: which routines exist, and for each routine and
register-width variant the instructions reachable from its entry, with the
widths (M, X) and the stack depth known at every one of them.

A routine that cannot be translated as a whole (its stack does not balance,
it pulls its own return address) gets no body: the runtime runs it in the
interpreter. Single instructions the translator does not take over (XCE,
TXS, WAI, BRK, a PLP whose widths are unknown...) become hand-overs: the body
continues in the interpreter from there."""
from dataclasses import dataclass, field

from regen.opcodes import CYCLES, OPCODES, length
from regen.rom import in_work_ram

MAX_STATES_PER_BODY = 20000
MAX_TABLE_ENTRIES = 64

# Mnemonics that the body hands to the interpreter.
HANDOVER = {"XCE", "TXS", "TCS", "WAI", "STP", "BRK", "COP"}
PUSH_BYTES = {"PHB": 1, "PHK": 1, "PHP": 1, "PHD": 2, "PEA": 2, "PEI": 2, "PER": 2}
PULL_BYTES = {"PLB": 1, "PLP": 1, "PLD": 2}
M_OPS = {"ORA", "AND", "EOR", "ADC", "SBC", "CMP", "LDA", "STA", "BIT", "BITI", "STZ",
         "ASL", "LSR", "ROL", "ROR", "INC", "DEC", "TSB", "TRB"}
X_OPS = {"LDX", "LDY", "STX", "STY", "CPX", "CPY"}
RMW_OPS = {"ASL", "LSR", "ROL", "ROR", "INC", "DEC", "TSB", "TRB"}
# Reads through an index register: a cycle more with 16-bit index registers,
# or with 8-bit ones when the index carries into the next page.
INDEXED_READ_OPS = {"ORA", "AND", "EOR", "ADC", "SBC", "CMP", "LDA", "BIT", "LDX", "LDY"}
INDEXED_READ_MODES = {"absx", "absy", "dpiy"}


def indexed_read(name, mode):
    return name in INDEXED_READ_OPS and mode in INDEXED_READ_MODES


@dataclass
class Insn:
    pc: int
    op: int
    name: str
    mode: str
    m: int
    x: int
    size: int
    operand: int
    cycles: int


@dataclass
class Step:
    """One reachable (address, M, X) of a body."""
    insn: Insn
    depth: int                    # bytes pushed by this body so far
    action: str                   # next, branch, goto, call, icall, ijump, return, handover, rti, resume
    succ: list = field(default_factory=list)   # successor keys
    target: int = 0               # call or jump target
    after: tuple = None           # continuation key after a call
    note: str = ""


@dataclass
class Body:
    entry: int
    m: int
    x: int
    kind: str                     # "call", "vector" or "main" (the main thread after a wait)
    label: str
    steps: dict = field(default_factory=dict)
    ok: bool = True
    reason: str = ""
    exits: set = field(default_factory=set)
    stub: bool = False            # only hands over to the interpreter at its entry

    @property
    def key(self):
        return (self.entry, self.m, self.x)

    @property
    def name(self):
        return "%s_M%dX%d" % (self.label, self.m, self.x)


def decode(rom, pc, m, x):
    op = rom.byte(pc)
    name, mode = OPCODES[op]
    size = length(op, m, x)
    operand = 0
    for i in range(1, size):
        operand |= rom.byte((pc & 0xFF0000) | ((pc + i) & 0xFFFF)) << (8 * (i - 1))
    return Insn(pc, op, name, mode, m, x, size, operand, static_cycles(op, name, mode, m, x))


def static_cycles(op, name, mode, m, x):
    """Cycles the translator charges: the base count plus the width
    penalties, which are static once M and X are known. The direct-page and
    page-carry penalties depend on run-time values; the body charges them
    where they happen."""
    c = CYCLES[op]
    if name in M_OPS and mode != "acc" and not m:
        c += 2 if name in RMW_OPS else 1
    if name in X_OPS and not x:
        c += 1
    if indexed_read(name, mode) and not x:
        c += 1
    if name == "RTI":
        c += 1  # native mode pulls the program bank too
    if name in ("PHA", "PLA") and not m:
        c += 1
    if name in ("PHX", "PHY", "PLX", "PLY") and not x:
        c += 1
    return c


def same_bank(pc, addr16):
    return (pc & 0xFF0000) | (addr16 & 0xFFFF)


def jump_table(rom, pc, base, limit=MAX_TABLE_ENTRIES):
    """Targets of a JMP/JSR (a,X) table: words read from the program bank
    while they point at ROM code in that bank. A guess: it may take a few
    words past the table's end, which only adds bodies nobody calls."""
    out = []
    bank = pc & 0xFF0000
    for i in range(limit):
        at = bank | ((base + 2 * i) & 0xFFFF)
        if not rom.in_rom(at) or not rom.in_rom(bank | ((at + 1) & 0xFFFF)):
            break
        w = rom.word(at)
        target = bank | w
        if not rom.in_rom(target) or (at <= pc < at + 2):
            break
        # A table never holds the address of its own words or of the jump.
        if target == at or w < 0x8000 and rom.mapper == "lorom":
            break
        out.append(target)
    return out


class Tracer:
    """Follows one body from its entry. `exit_widths` maps a callee key to
    the widths its returns leave, where they are known."""

    def __init__(self, rom, exit_widths, discovery=False, main_pcs=()):
        self.rom = rom
        # A main-thread body ends where another resume point of the main
        # thread begins: the frame driver enters that one's body next.
        self.main_pcs = main_pcs
        self.exit_widths = exit_widths
        self.discovery = discovery
        self.calls = []       # (site, target, m, x)
        self.tables = []      # (site, [targets], m, x, is_call)
        self.waits = []       # (address, M, X) of WAI instructions
        self.native_starts = []   # where CLC / XCE leaves emulation mode
        self.loop_heads = []  # (address, M, X) that the main thread branches back to
        self.ram_resumes = []  # (address, M, X) in work RAM where the main thread goes on

    def trace(self, body, e=0):
        if body.stub:
            return True
        rom = self.rom
        # The main thread's code never returns and may use the stack as it
        # likes: the translated stack is the real one, so only its returns
        # need the interpreter.
        lenient = self.discovery or body.kind == "main"
        steps = body.steps
        start = (body.entry, body.m, body.x)
        work = [(start, 0, (), e)]
        seen_state = {}
        while work:
            key, depth, php, emu = work.pop()
            if key in seen_state:
                if seen_state[key] != (depth, php) and not lenient:
                    return self._refuse(body, "stack depth differs at $%06X" % key[0])
                continue
            seen_state[key] = (depth, php)
            if len(steps) >= MAX_STATES_PER_BODY:
                return self._refuse(body, "too many states")
            pc, m, x = key
            if body.kind == "main" and pc in self.main_pcs and key != start and not self.discovery:
                steps[key] = Step(Insn(pc, 0, "resume", "imp", m, x, 0, 0, 0), depth, "resume", target=pc)
                self.loop_heads.append(key)
                continue
            if not rom.in_rom(pc) or not rom.in_rom(same_bank(pc, pc + 3)):
                steps[key] = Step(Insn(pc, 0, "?", "imp", m, x, 0, 0, 0), depth, "handover",
                                  note="code outside ROM")
                continue
            # Work-RAM code is only translated inside a body of its own, from
            # its entry upwards: the entry's guard covers exactly those bytes.
            if in_work_ram(pc) and not (in_work_ram(body.entry) and pc >> 16 == body.entry >> 16
                                        and pc >= body.entry):
                if body.kind == "main" and not self.discovery:
                    # A main thread that runs on in code it copied to work
                    # RAM: that code is a resume point with a guarded body.
                    steps[key] = Step(Insn(pc, 0, "resume", "imp", m, x, 0, 0, 0), depth, "resume", target=pc)
                    self.ram_resumes.append(key)
                    continue
                steps[key] = Step(Insn(pc, 0, "?", "imp", m, x, 0, 0, 0), depth, "handover",
                                  note="work-RAM code outside this body's guard")
                continue
            insn = decode(rom, pc, m, x)
            nxt = same_bank(pc, pc + insn.size)
            st = Step(insn, depth, "next")
            steps[key] = st
            n = insn.name

            def follow(k, d=depth, p=php, em=emu):
                st.succ.append(k)
                work.append((k, d, p, em))

            main_stack_op = body.kind == "main" and n in ("TXS", "TCS")
            if n in HANDOVER and not main_stack_op:
                if n == "WAI":
                    self.waits.append((pc, m, x))
                if n == "XCE" and self.discovery and rom.in_rom(pc - 1) and rom.byte(pc - 1) == 0x18:
                    self.native_starts.append(nxt)
                if self.discovery:
                    em2 = emu
                    if n == "XCE":
                        em2 = 0   # the reset code's CLC / XCE: native from here on
                    if n not in ("STP",):
                        follow((nxt, 1, 1) if n == "XCE" else (nxt, m, x), em=em2)
                st.action = "handover"
                st.note = n
                continue
            if n in ("REP", "SEP"):
                v = insn.operand
                m2 = (m and not v & 0x20) if n == "REP" else (m or bool(v & 0x20))
                x2 = (x and not v & 0x10) if n == "REP" else (x or bool(v & 0x10))
                if emu:
                    m2 = x2 = 1
                follow((nxt, int(m2), int(x2)))
                continue
            if n in ("PHA", "PHX", "PHY") or n in PUSH_BYTES:
                w = PUSH_BYTES.get(n) or (1 if (m if n == "PHA" else x) else 2)
                p2 = php + ((depth + w, m, x),) if n == "PHP" else php
                follow((nxt, m, x), d=depth + w, p=p2)
                continue
            if n in ("PLA", "PLX", "PLY") or n in PULL_BYTES:
                w = PULL_BYTES.get(n) or (1 if (m if n == "PLA" else x) else 2)
                if depth - w < 0 and not lenient:
                    return self._refuse(body, "pulls its caller's return address at $%06X" % pc)
                if n == "PLP":
                    if php and php[-1][0] == depth:
                        _, pm, px = php[-1]
                        follow((nxt, pm, px), d=depth - 1, p=php[:-1])
                    else:
                        st.action = "handover"
                        st.note = "PLP with unknown widths"
                        if self.discovery:
                            follow((nxt, m, x), d=max(depth - 1, 0))
                    continue
                p2 = tuple(e_ for e_ in php if e_[0] <= depth - w)
                follow((nxt, m, x), d=depth - w, p=p2)
                continue
            if insn.mode in ("rel8", "rel16"):
                bits = 8 if insn.mode == "rel8" else 16
                rel = insn.operand - (1 << bits) if insn.operand >= 1 << (bits - 1) else insn.operand
                target = same_bank(pc, nxt + rel)
                st.target = target
                if target <= pc and (body.kind == "main" or self.discovery):
                    self.loop_heads.append((target, m, x))
                if n in ("BRA", "BRL"):
                    st.action = "goto"
                    follow((target, m, x))
                else:
                    st.action = "branch"
                    follow((target, m, x))
                    follow((nxt, m, x))
                continue
            if n in ("JMP", "JML") and insn.mode in ("jabs", "jlong"):
                target = same_bank(pc, insn.operand) if insn.mode == "jabs" else insn.operand
                st.target = target
                if rom.in_rom(target):
                    if target <= pc and (body.kind == "main" or self.discovery):
                        self.loop_heads.append((target, m, x))
                    st.action = "goto"
                    follow((target, m, x))
                else:
                    st.action = "ijump"
                    st.note = ("jump into work RAM at $%06X, which no capture holds" % target
                               if in_work_ram(target) else "jump out of ROM to $%06X" % target)
                continue
            if n in ("JMP", "JML"):
                st.action = "ijump"
                if insn.mode == "jindx":
                    self.tables.append((pc, jump_table(rom, pc, insn.operand), m, x, False))
                continue
            if n in ("JSR", "JSL"):
                if insn.mode == "jindx":
                    st.action = "icall"
                    self.tables.append((pc, jump_table(rom, pc, insn.operand), m, x, True))
                    after = (nxt, m, x)
                else:
                    target = same_bank(pc, insn.operand) if n == "JSR" else insn.operand
                    st.action = "call"
                    st.target = target
                    self.calls.append((pc, target, m, x))
                    em, ex = self.exit_widths.get((target, m, x), (m, x))
                    after = (nxt, em, ex)
                st.after = after
                follow(after)
                continue
            if n in ("RTS", "RTL", "RTI") and body.kind == "main" and not self.discovery:
                st.action = "handover"
                st.note = n + " on the main thread"
                continue
            if n in ("RTS", "RTL", "RTI"):
                st.action = "rti" if n == "RTI" else "return"
                if depth != 0 and not self.discovery:
                    return self._refuse(body, "returns with %d bytes of its own on the stack at $%06X"
                                        % (depth, pc))
                if (n == "RTI") != (body.kind == "vector") and not self.discovery:
                    return self._refuse(body, "%s in a %s body at $%06X" % (n, body.kind, pc))
                body.exits.add((m, x))
                continue
            follow((nxt, m, x))
        return True

    def _refuse(self, body, reason):
        body.ok = False
        body.reason = reason
        body.steps = {}
        body.exits = set()
        return False
