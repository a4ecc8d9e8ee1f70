"""C++ text for the traced bodies: one function per entry and width
variant, the sorted entry table, the RAM-guard table and the module record.
The instruction templates live in runtime/aot_ops.h."""
import dataclasses
import hashlib

from regen.analysis import indexed_read
from regen.rom import in_work_ram, wram_index

ALU = {"LDA": "lda", "ORA": "ora", "AND": "and_", "EOR": "eor", "ADC": "adc", "SBC": "sbc",
       "CMP": "cmp", "BIT": "bit", "BITI": "bit_imm", "LDX": "ldx", "LDY": "ldy", "CPX": "cpx",
       "CPY": "cpy"}
RMW = {"ASL": "Asl", "LSR": "Lsr", "ROL": "Rol", "ROR": "Ror", "INC": "Inc", "DEC": "Dec",
       "TSB": "Tsb", "TRB": "Trb"}
FLAGS = {"CLC": "c->C = 0;", "SEC": "c->C = 1;", "CLI": "c->I = 0;", "SEI": "c->I = 1;",
         "CLV": "c->V = 0;", "CLD": "c->Dflag = 0;", "SED": "c->Dflag = 1;", "NOP": "", "WDM": ""}
BRANCH = {"BPL": "!c->N", "BMI": "c->N", "BVC": "!c->V", "BVS": "c->V", "BCC": "!c->C",
          "BCS": "c->C", "BNE": "!c->Z", "BEQ": "c->Z"}
IO_OPS = set(ALU) | set(RMW) | {"STA", "STZ", "STX", "STY"}
# A watched write (one that may rewrite the work-RAM body's own bytes) ends
# its block too: the interpreter may take over right after it.
ENDS_BLOCK = {"branch", "goto", "call", "icall", "ijump", "return", "rti", "handover", "resume", "watched"}


def starts_dma(insn):
    """A store that can start general-purpose DMA ($420B): the transfer takes
    the CPU's time at that write, often past the frame's deadline. Such a
    store ends its block (the instructions after it are charged after the
    transfer, as the interpreter charges them) and is followed by a deadline
    check, so that the frame ends after the same instruction on both sides."""
    if insn.name not in ("STA", "STX", "STY", "STZ"):
        return False
    if insn.mode == "abs":
        return insn.operand == 0x420B
    if insn.mode == "long":
        return insn.operand & 0xFFFF == 0x420B and not insn.operand & 0x400000
    return False


def io_access(insn):
    """A load or store at a fixed address among the I/O registers ($2000-
    $5FFF of the system banks): the picture, sound and timer chips see the
    access at the clock the access happens, so the block charges the
    instructions before it first and the instruction itself after it, as
    the interpreter does."""
    if insn.name not in IO_OPS or insn.mode not in ("abs", "absx", "absy", "long", "longx"):
        return False
    if insn.mode in ("long", "longx") and insn.operand & 0x400000:
        return False
    return 0x2000 <= insn.operand & 0xFFFF < 0x6000


def fast_code(pc):
    """Code the FastROM setting can speed up: ROM in banks $80 and up."""
    bank = pc >> 16
    return bool(bank & 0x80) and (bool(bank & 0x40) or (pc & 0xFFFF) >= 0x8000)


def ea(insn):
    o, mode = insn.operand, insn.mode
    if indexed_read(insn.name, mode) and insn.x:
        # 8-bit index registers: the page carry costs a cycle at run time.
        mode = mode + "_rd"
    if mode in ("dpiy_rd", "absx_rd", "absy_rd"):
        return "aot::%s(c, 0x%0*X)" % (mode, 2 if mode == "dpiy_rd" else 4, o)
    if mode in ("dp", "dpx", "dpy", "dpi", "dpix", "dpiy", "dpil", "dpily", "sr", "sriy"):
        return "aot::%s(c, 0x%02X)" % (mode, o)
    if mode in ("abs", "absx", "absy"):
        return "aot::%s(c, 0x%04X)" % (mode, o)
    if mode == "long":
        return "aot::lng(c, 0x%06X)" % o
    if mode == "longx":
        return "aot::lngx(c, 0x%06X)" % o
    raise ValueError("no effective address for mode " + mode)


STORES = {"STA", "STZ", "STX", "STY", "ASL", "LSR", "ROL", "ROR", "INC", "DEC", "TSB", "TRB"}
PUSH_WIDTH = {"PHB": 1, "PHK": 1, "PHP": 1, "PHD": 2, "PEA": 2, "PEI": 2, "PER": 2}
# Registers whose writes reach work RAM: the WRAM port and the DMA and HDMA
# starts (the runtime's aot::may_reach knows the same three).
WRAM_WRITING_REGS = (0x2180, 0x420B, 0x420C)


class SelfWriteWatch:
    """What a work-RAM body checks so that it never runs on with the
    translation of bytes it has itself rewritten: after each write that is
    not provably outside its guarded bytes, and after each call, it compares
    those bytes with their digest and hands the rest to the interpreter when
    they changed. ROM bodies get no watch."""

    def __init__(self, entry, length, fnv):
        self.entry = entry
        self.at = wram_index(entry)
        self.length = length
        self.fnv = fnv

    def args(self):
        return "0x%05X, %d, 0x%08Xu" % (self.at, self.length, self.fnv)

    def _reaches(self, addr):
        i = wram_index(addr)
        if i is not None:
            return 0 <= i - self.at < self.length
        return not addr & 0x400000 and addr & 0xFFFF in WRAM_WRITING_REGS

    def _abs_may_reach(self, off, nbytes):
        """An absolute address with any data bank."""
        for o in range(off, off + nbytes):
            if o > 0xFFFF:
                return True  # the second byte crosses into the next bank
            if any(self._reaches(bank << 16 | o) for bank in (0x00, 0x7E, 0x7F)):
                return True
        return False

    def needs_check(self, insn):
        """True when the instruction may change the guarded bytes."""
        n, mode = insn.name, insn.mode
        if n in ("MVN", "MVP"):
            # The move writes only to its destination bank.
            dst = insn.operand & 0xFF
            if dst in (0x7E, 0x7F):
                return self.at >> 16 == dst - 0x7E
            return not dst & 0x40
        if n in ("PHA", "PHX", "PHY") or n in PUSH_WIDTH:
            return self.at < 0x2000  # the stack lives in bank 0
        if n not in STORES or mode == "acc":
            return False
        width = 1 if (insn.x if n in ("STX", "STY") else insn.m) else 2
        if mode == "long":
            return any(self._reaches((insn.operand + k) & 0xFFFFFF) for k in range(width))
        if mode == "abs":
            return self._abs_may_reach(insn.operand, width)
        return True

    def push_width(self, insn):
        n = insn.name
        if n in PUSH_WIDTH:
            return PUSH_WIDTH[n]
        return 1 if (insn.m if n == "PHA" else insn.x) else 2

    def marked(self, body):
        """The body with its watched writes marked (a copy: the program's
        own bodies stay as traced)."""
        steps = {}
        for k, st in body.steps.items():
            if st.action == "next" and self.needs_check(st.insn):
                st = dataclasses.replace(st, action="watched")
            steps[k] = st
        return dataclasses.replace(body, steps=steps)


def label(key):
    return "L_%06X_%d%d" % key


class BodyWriter:
    def __init__(self, body, bodies, table_targets, guard=None):
        self.b = body
        self.bodies = bodies
        self.table_targets = table_targets
        self.vec = "true" if body.kind == "vector" else "false"
        self.main = body.kind == "main"
        # guard: (length, FNV-1a) of a work-RAM body's guard row.
        self.watch = SelfWriteWatch(body.entry, *guard) if guard else None
        if self.watch:
            self.b = self.watch.marked(body)

    def handover(self, pc, depth):
        if self.main:
            return "return aot::leave(aot_main_handover(c, 0x%06X));" % pc
        return "return aot::leave(aot_continue_interp(c, 0x%06X, %d, %s));" % (pc, depth, self.vec)

    def loop_check(self, target):
        if self.main:
            return "if (aot::main_must_yield(c)) return aot::leave(aot_main_handover(c, 0x%06X));" % target
        return ("if (aot::loop_must_yield(c)) return aot::leave(bridge_yield_to_interpreter(c, 0x%06X));"
                % target)

    def status_exit(self):
        if self.main:
            return "return aot::leave(aot_main_after_call(c, st));"
        return "return aot::leave(st);"

    def bound(self, target, m, x):
        """The body a call can enter directly. Work-RAM code never: its guard
        must see the bytes first, and only the dispatcher checks it."""
        callee = self.bodies.get((target, m, x))
        if callee is None or not callee.ok or callee.kind != "call" or in_work_ram(target):
            return None
        return callee

    def call_line(self, target, m, x, kind):
        callee = self.bound(target, m, x)
        if callee is not None:
            return "c->entry_kind = %s; if (int32_t st = %s(c)) %s" % (kind, callee.name, self.status_exit())
        return "if (int32_t st = aot_call_dynamic(c, 0x%06X, %s)) %s" % (target, kind, self.status_exit())

    def rewritten(self, test, pc, depth):
        """The hand-over of a work-RAM body whose bytes `test` finds changed."""
        return "if (%s) { aot_note_rewrite(0x%06X, 0x%06X); %s }" % (
            test, self.b.entry, pc, self.handover(pc, depth))

    def watched_lines(self, st):
        """A watched write, then the comparison of the body's bytes."""
        i = st.insn
        nxt = st.succ[0]
        after = self.b.steps.get(nxt)
        depth = after.depth if after is not None else st.depth
        lines = self.insn_lines(st)
        w = self.watch.args()
        if i.name in ("MVN", "MVP"):
            return lines + [self.rewritten("aot::bytes_differ(%s)" % w, nxt[0], depth)]
        if i.name in ("PHA", "PHX", "PHY") or i.name in PUSH_WIDTH:
            n = self.watch.push_width(i)
            return lines + [self.rewritten("aot::pushed_into(c, %d, %s)" % (n, w), nxt[0], depth)]
        # Stores and read-modify-writes: the address is worked out once.
        e = ea(i)
        assert len(lines) == 1 and e in lines[0], lines
        return ["{ const aot::Ea ea = %s; %s %s }" % (
            e, lines[0].replace(e, "ea", 1), self.rewritten("aot::rewrote(ea, %s)" % w, nxt[0], depth))]

    def after_call_lines(self, st):
        """After a call from a work-RAM body: the callee may have rewritten
        the caller's bytes."""
        if not self.watch:
            return []
        return ["  " + self.rewritten("aot::bytes_differ(%s)" % self.watch.args(), st.after[0], st.depth)]

    def guard(self, after, depth):
        pc, m, x = after
        return "if (c->e || c->m != %d || c->x != %d) %s" % (m, x, self.handover(pc, depth))

    def insn_lines(self, st):
        """The instruction's own effect, for actions that fall through."""
        i = st.insn
        n, mode = i.name, i.mode
        wm = 8 if i.m else 16
        wx = 8 if i.x else 16
        fast = "true" if fast_code(i.pc) else "false"
        if n in ALU:
            w = wx if n in ("LDX", "LDY", "CPX", "CPY") else wm
            if mode in ("imm_m", "imm_x"):
                return ["aot::%s<%d>(c, 0x%X);" % (ALU[n], w, i.operand)]
            return ["aot::%s<%d>(c, aot::rdv<%d>(c, %s));" % (ALU[n], w, w, ea(i))]
        if n in ("STA", "STZ"):
            return ["aot::wrv<%d>(c, %s, %s);" % (wm, ea(i), "c->A" if n == "STA" else "0")]
        if n in ("STX", "STY"):
            return ["aot::wrv<%d>(c, %s, c->%s);" % (wx, ea(i), n[2])]
        if n in RMW:
            if mode == "acc":
                return ["aot::rmw_acc<aot::%s, %d>(c);" % (RMW[n], wm)]
            return ["aot::rmw<aot::%s, %d>(c, %s);" % (RMW[n], wm, ea(i))]
        if n in ("INX", "INY", "DEX", "DEY"):
            r = n[2]
            return ["c->%s = aot::step<aot::%s, %d>(c, c->%s);" % (r, "Inc" if n[0] == "I" else "Dec", wx, r)]
        if n in FLAGS:
            return [FLAGS[n]] if FLAGS[n] else []
        simple = {
            "TAX": "c->X = aot::to_index<%d>(c, c->A);" % wx,
            "TAY": "c->Y = aot::to_index<%d>(c, c->A);" % wx,
            "TSX": "c->X = aot::to_index<%d>(c, c->S);" % wx,
            "TXY": "c->Y = aot::to_index<%d>(c, c->X);" % wx,
            "TYX": "c->X = aot::to_index<%d>(c, c->Y);" % wx,
            "TXA": "aot::to_a<%d>(c, c->X);" % wm,
            "TYA": "aot::to_a<%d>(c, c->Y);" % wm,
            "TSC": "c->A = c->S; aot::nz<16>(c, c->A);",
            "TXS": "c->S = c->X;",
            "TCS": "c->S = c->A;",
            "TCD": "c->D = c->A; aot::nz<16>(c, c->D);",
            "TDC": "c->A = c->D; aot::nz<16>(c, c->A);",
            "XBA": "c->A = uint16_t(c->A >> 8 | c->A << 8); aot::nz<8>(c, c->A);",
            "REP": "aot::set_p(c, uint8_t(cpu_pack_p(c) & ~0x%02X));" % i.operand,
            "SEP": "aot::set_p(c, uint8_t(cpu_pack_p(c) | 0x%02X));" % i.operand,
            "PHA": "aot::push<%d>(c, c->A);" % wm,
            "PHX": "aot::push<%d>(c, c->X);" % wx,
            "PHY": "aot::push<%d>(c, c->Y);" % wx,
            "PHB": "aot::push8(c, c->DB);",
            "PHK": "aot::push8(c, 0x%02X);" % (i.pc >> 16),
            "PHD": "aot::push16(c, c->D);",
            "PHP": "aot::php(c);",
            "PEA": "aot::push16(c, 0x%04X);" % i.operand,
            "PEI": "aot::push16(c, aot::ptr16(c, aot::dpa(c, c->D + 0x%02X)));" % i.operand,
            "PER": "aot::push16(c, 0x%04X);" % ((i.pc + 3 + i.operand) & 0xFFFF),
            "PLA": "aot::lda<%d>(c, aot::pull<%d>(c));" % (wm, wm),
            "PLX": "aot::ldx<%d>(c, aot::pull<%d>(c));" % (wx, wx),
            "PLY": "aot::ldy<%d>(c, aot::pull<%d>(c));" % (wx, wx),
            "PLB": "c->DB = aot::pull8(c); aot::nz<8>(c, c->DB);",
            "PLD": "c->D = aot::pull16(c); aot::nz<16>(c, c->D);",
            "PLP": "aot::set_p(c, aot::pull8(c));",
            "MVN": "aot::block_move<1, %d, %s>(c, 0x%02X, 0x%02X);" % (wx, fast, i.operand & 0xFF, i.operand >> 8),
            "MVP": "aot::block_move<-1, %d, %s>(c, 0x%02X, 0x%02X);" % (wx, fast, i.operand & 0xFF, i.operand >> 8),
        }
        if n in simple:
            return [simple[n]]
        raise ValueError("no template for %s at $%06X" % (n, i.pc))

    def write(self):
        b = self.b
        steps = b.steps
        order = sorted(steps, key=lambda k: (k != (b.entry, b.m, b.x), k))
        pos = {k: n for n, k in enumerate(order)}
        labels = set()
        for k in order:
            st = steps[k]
            if st.action in ("branch", "goto"):
                labels.add(st.succ[0])
            if st.action in ("call", "icall") and pos.get(st.after) != pos[k] + 1:
                labels.add(st.after)
            if st.action in ("next", "branch") and st.succ:
                nxt = st.succ[-1]
                if pos.get(nxt) != pos[k] + 1:
                    labels.add(nxt)
        out = []
        out.append("int32_t %s(CpuState* c) {" % b.name)
        if self.main:
            out.append("  if (c->e) return aot_main_handover(c, 0x%06X);" % b.entry)
            out.append("  aot::NativeScope native;")
        else:
            out.append("  if (c->e) return aot_continue_interp(c, 0x%06X, 0, %s);" % (b.entry, self.vec))
        if b.stub:
            out.append("  // The main thread was not seen here with these widths.")
            out.append("  return aot_main_handover(c, 0x%06X);" % b.entry)
            out.append("}")
            return "\n".join(out) + "\n"
        out.append('  if (int32_t st = aot::enter(c, "%s", 0x%06X)) return st;' % (b.name, b.entry))
        block_open, block_left = False, 0
        for idx, k in enumerate(order):
            st = steps[k]
            i = st.insn
            if k in labels:
                out.append("%s:" % label(k))
                block_open = False
            if block_open and block_left == 0:
                block_open = False
            post_block = None
            if not block_open and st.action not in ("handover", "resume"):
                cyc, fetch, count = 0, 0, 0
                for k2 in order[idx:]:
                    s2 = steps[k2]
                    if k2 != k and (k2 in labels or io_access(s2.insn)):
                        break
                    if s2.action in ("handover", "resume"):
                        break
                    if s2.insn.name not in ("MVN", "MVP"):  # they charge each byte they move
                        cyc += s2.insn.cycles
                        fetch += s2.insn.size
                    count += 1
                    if s2.action in ENDS_BLOCK or (s2.action == "next" and starts_dma(s2.insn)):
                        break
                line = "  aot::block<%s>(c, %d, %d, %d);" % ("true" if fast_code(i.pc) else "false", fetch, cyc, count)
                if st.action == "next" and io_access(i):
                    post_block = line
                else:
                    out.append(line)
                block_open = True
                block_left = count
            block_left -= 1
            out.append("  // $%06X %s" % (i.pc, i.name))
            a = st.action
            if a == "handover":
                out.append("  " + self.handover(i.pc, st.depth))
                block_open = False
                continue
            if a in ("next", "watched"):
                for line in (self.insn_lines(st) if a == "next" else self.watched_lines(st)):
                    out.append("  " + line)
                if post_block:
                    out.append(post_block)
                if a == "watched":
                    block_open = False
                if starts_dma(i) and st.succ:
                    out.append("  " + self.loop_check(st.succ[0][0]))
                    block_open = False
                if st.succ and pos.get(st.succ[0]) != idx + 1:
                    out.append("  goto %s;" % label(st.succ[0]))
                    block_open = False
                continue
            if a == "branch":
                taken, fall = st.succ[0], st.succ[1]
                # The taken branch's cycle is charged before a loop's yield,
                # as the interpreter has charged it when it stops there.
                jump = "goto %s;" % label(taken)
                if st.target <= i.pc:
                    jump = self.loop_check(st.target) + " " + jump
                jump = "aot::extra_cycle(c); " + jump
                out.append("  if (%s) { %s }" % (BRANCH[i.name], jump))
                if pos.get(fall) != idx + 1:
                    out.append("  goto %s;" % label(fall))
                block_open = False
                continue
            if a == "goto":
                if i.name == "JML" and (st.target >> 16) != (i.pc >> 16):
                    out.append("  c->PB = 0x%02X;" % (st.target >> 16))
                if st.target <= i.pc:
                    out.append("  " + self.loop_check(st.target))
                out.append("  goto %s;" % label(st.succ[0]))
                block_open = False
                continue
            if a == "call":
                ret = (i.pc + i.size - 1) & 0xFFFF
                if i.name == "JSL":
                    out.append("  aot::push8(c, 0x%02X); aot::push16(c, 0x%04X); c->PB = 0x%02X;"
                               % (i.pc >> 16, ret, st.target >> 16))
                    kind = "AOT_ENTRY_JSL"
                else:
                    out.append("  aot::push16(c, 0x%04X);" % ret)
                    kind = "AOT_ENTRY_JSR"
                out.append("  " + self.call_line(st.target, i.m, i.x, kind))
                if i.name == "JSL":
                    out.append("  c->PB = 0x%02X;" % (i.pc >> 16))
                out.append("  " + self.guard(st.after, st.depth))
                out += self.after_call_lines(st)
                if pos.get(st.after) != idx + 1:
                    out.append("  goto %s;" % label(st.after))
                block_open = False
                continue
            if a == "icall":
                bank = i.pc & 0xFF0000
                out.append("  aot::push16(c, 0x%04X);" % ((i.pc + 2) & 0xFFFF))
                out.append("  {")
                out.append("    uint16_t at = uint16_t(0x%04X + c->X);" % i.operand)
                out.append("    uint32_t t = 0x%06X | uint16_t(aot::rd(c, 0x%06X | at) | aot::rd(c, 0x%06X | uint16_t(at + 1)) << 8);"
                           % (bank, bank, bank))
                out.append("    switch (t) {")
                for t in sorted(set(self.table_targets.get(i.pc, ()))):
                    callee = self.bound(t, i.m, i.x)
                    if callee is not None:
                        out.append("      case 0x%06X: c->entry_kind = AOT_ENTRY_JSR; if (int32_t st = %s(c)) %s break;"
                                   % (t, callee.name, self.status_exit()))
                out.append("      default: if (int32_t st = aot_call_dynamic(c, t, AOT_ENTRY_JSR)) %s"
                           % self.status_exit())
                out.append("    }")
                out.append("  }")
                out.append("  " + self.guard(st.after, st.depth))
                out += self.after_call_lines(st)
                if pos.get(st.after) != idx + 1:
                    out.append("  goto %s;" % label(st.after))
                block_open = False
                continue
            if a == "ijump":
                bank = i.pc & 0xFF0000
                if i.mode == "jind":
                    t = "0x%06X | aot::ptr16(c, 0x%04X)" % (bank, i.operand)
                elif i.mode == "jindx":
                    t = ("0x%06X | uint16_t(aot::rd(c, 0x%06X | uint16_t(0x%04X + c->X)) | aot::rd(c, 0x%06X | uint16_t(0x%04X + c->X + 1)) << 8)"
                         % (bank, bank, i.operand, bank, i.operand))
                elif i.mode == "jindl":
                    t = "aot::ptr24(c, 0x%04X)" % i.operand
                else:
                    t = "0x%06X" % st.target
                if self.main:
                    out.append("  return aot::leave(aot_main_handover(c, %s));" % t)
                else:
                    out.append("  return aot::leave(aot_jump_dynamic(c, %s, %d, %s));" % (t, st.depth, self.vec))
                block_open = False
                continue
            if a == "resume":
                out.append("  return aot::leave(aot_main_resume(c, 0x%06X));" % st.target)
                block_open = False
                continue
            if a == "return":
                if i.name == "RTL":
                    out.append("  aot::pull16(c); c->PB = aot::pull8(c);")
                else:
                    out.append("  aot::pull16(c);")
                out.append("  return aot::leave(0);")
                block_open = False
                continue
            if a == "rti":
                out.append("  aot::set_p(c, aot::pull8(c)); aot::pull16(c); c->PB = aot::pull8(c);")
                out.append("  return aot::leave(0);")
                block_open = False
                continue
            raise ValueError("unknown action " + a)
        out.append("}")
        return "\n".join(out) + "\n"


HEADER = """// Generated by the regen translator from %(rom)s; do not edit.
// ROM SHA-256 %(sha)s
"""


def emit_program(program, funcs_header_name="funcs.h"):
    """Returns {file name: text}: the bodies, their declarations and the
    dispatch tables with the module record."""
    rom = program.rom
    bodies = program.bodies
    ok = sorted(program.translated(), key=lambda b: b.key)
    table_targets = {}
    for b in ok:
        for k, st in b.steps.items():
            if st.action == "icall":
                from regen.analysis import jump_table
                table_targets[k[0]] = jump_table(rom, k[0], st.insn.operand)
    head = HEADER % {"rom": "the cartridge image", "sha": rom.sha256}
    files = {}
    decls = [head, "#pragma once", '#include "runtime/aot_ops.h"', ""]
    for b in ok:
        decls.append("int32_t %s(CpuState* c);" % b.name)
    files[funcs_header_name] = "\n".join(decls) + "\n"
    text = [head, '#include "%s"' % funcs_header_name, ""]
    guard_rows = {pc: (length, fnv) for pc, length, fnv in program.ram_guards()}
    for b in ok:
        text.append(BodyWriter(b, bodies, table_targets, guard_rows.get(b.entry)).write())
    files["bodies.c"] = "\n".join(text)
    digest = hashlib.sha256()
    for name in sorted(files):
        digest.update(files[name].encode())
    entries = {}
    for b in ok:
        entries.setdefault(b.entry, [None] * 4)[b.m * 2 + b.x] = b.name
    d = [head, '#include "%s"' % funcs_header_name, "", "namespace {", "",
         "const AotEntry kEntries[] = {"]
    for pc in sorted(entries):
        slots = ", ".join(s or "nullptr" for s in entries[pc])
        d.append("    {0x%06X, {%s}, 0}," % (pc, slots))
    if not entries:
        d.append("    {0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0},")
    d += ["};", "",
          "// Bodies of work-RAM code run only while these bytes still hash as",
          "// they did when the body was made; an empty table keeps one row that",
          "// no address matches.",
          "const RamGuard kRamGuards[] = {"]
    guards = program.ram_guards()
    for pc, length, fnv in guards:
        d.append("    {0x%06X, %d, 0x%08Xu}," % (pc, length, fnv))
    if not guards:
        d.append("    {0xFFFFFFFFu, 0, 0},")
    d += ["};", "",
          "const ProgramModule kModule = {",
          '    "main",', '    "",', "    kEntries,", "    %d," % max(1, len(entries)) if entries else "    0,",
          "    kRamGuards,", "    %d," % max(1, len(guards)), "    0x400000,", "    {0, 0, 0, 0},",
          '    "%s",' % rom.sha256, '    "%s",' % digest.hexdigest(), "};", "",
          "const bool kRegistered = recomp_module_register(&kModule);",
          "// The bodies charge their own cycles block by block.",
          "const bool kTimed = aot_register_timed_module(&kModule);", ""]
    mains = program.main_entries()
    if mains:
        d += ["// Where the main thread resumes after waiting for an interrupt.",
              "const uint32_t kMainEntries[] = {" + ", ".join("0x%06X" % pc for pc in mains) + "};",
              "const bool kMainRegistered = aot_register_main_entries(&kModule, kMainEntries, %d);" % len(mains),
              ""]
    d += ["}  // namespace", ""]
    files["dispatch_v2.c"] = "\n".join(d)
    return files
