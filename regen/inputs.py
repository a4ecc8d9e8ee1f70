"""What the project tells the translator besides the ROM: the entry lists of
its config folder and the discoveries of coverage captures.

Entry list lines (any file ending in ".cfg" in the config folder):
    # comment
    entry 00:8123 [M1X1 M0X0 ...] [label]   a routine entry, in the listed widths (all four if none)
    skip 00:8123                             never generate a body here
Addresses are hexadecimal, with or without the bank colon or a "$".

Coverage files: journals (".jsonl", one discovery row per line) and
checkpoints (".json" with a "discoveries" list, and a "ram_routines" list of
the routines the game ran from work RAM with a snapshot of their bytes),
found in the config folder's "coverage" subfolder or named on the command
line."""
import json
import os
import re

from regen.rom import in_work_ram

WIDTHS = {"M0X0": (0, 0), "M0X1": (0, 1), "M1X0": (1, 0), "M1X1": (1, 1)}


class ConfigError(Exception):
    pass


def parse_address(text):
    t = text.strip().lstrip("$").replace(":", "")
    if t.lower().startswith("0x"):
        t = t[2:]
    if not re.fullmatch(r"[0-9A-Fa-f]{1,6}", t):
        raise ConfigError("not an address: %r" % text)
    return int(t, 16)


def read_entry_list(path):
    entries, skip = [], []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            try:
                if words[0] == "entry" and len(words) >= 2:
                    addr = parse_address(words[1])
                    widths = [WIDTHS[w.upper()] for w in words[2:] if w.upper() in WIDTHS]
                    rest = [w for w in words[2:] if w.upper() not in WIDTHS]
                    label = rest[0] if rest else None
                    if label is not None and not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", label):
                        raise ConfigError("label %r is not a C name" % label)
                    entries.append((addr, widths or None, label))
                elif words[0] == "skip" and len(words) == 2:
                    skip.append(parse_address(words[1]))
                else:
                    raise ConfigError("unknown line")
            except ConfigError as e:
                raise ConfigError("%s:%d: %s" % (path, number, e))
    return entries, skip


def _site_entries(site):
    try:
        target = int(site["target_pc24"], 16)
        m, x = WIDTHS[site["entry_mx"]]
    except (KeyError, ValueError, TypeError):
        return []
    if site.get("emulation"):
        return []
    return [(target, [(m, x)], None)]


def _ram_routine(routine):
    """(entry, bytes, (m, x)) of a captured work-RAM routine, or None."""
    try:
        entry = int(routine["entry_pc24"], 16)
        width = WIDTHS[routine["entry_mx"]]
        data = bytes.fromhex(routine["bytes"])
    except (KeyError, ValueError, TypeError):
        return None
    if routine.get("emulation") or not in_work_ram(entry) or not data:
        return None
    return entry, data, width


def _coverage_docs(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    docs = []
    if path.endswith(".jsonl"):
        for line in text.splitlines():
            line = line.strip()
            if not line:
                continue
            try:
                docs.append(json.loads(line))
            except ValueError:
                continue
    else:
        try:
            docs.append(json.loads(text))
        except ValueError as e:
            raise ConfigError("%s: not JSON (%s)" % (path, e))
    return docs


def _same_rom(doc, rom_sha256):
    ident = doc.get("identity") or {}
    return not (rom_sha256 and ident.get("rom_sha256") and ident["rom_sha256"].lower() != rom_sha256)


def read_ram_routines(path, rom_sha256=None):
    """The work-RAM routines of a checkpoint: (entry, snapshot bytes, (m, x))."""
    out = []
    for doc in _coverage_docs(path):
        if not isinstance(doc, dict) or not _same_rom(doc, rom_sha256):
            continue
        for routine in doc.get("ram_routines") or []:
            if isinstance(routine, dict):
                r = _ram_routine(routine)
                if r:
                    out.append(r)
    return out


def read_coverage(path, rom_sha256=None):
    """Entries discovered by a coverage capture. Rows whose identity names
    another ROM are ignored; a journal line that is not JSON (a torn last
    line) is skipped."""
    entries = []
    docs = _coverage_docs(path)
    for doc in docs:
        if not isinstance(doc, dict) or not _same_rom(doc, rom_sha256):
            continue
        if isinstance(doc.get("row"), dict):
            entries += _site_entries(doc["row"])
        for site in doc.get("discoveries") or []:
            if isinstance(site, dict):
                entries += _site_entries(site)
    return entries


def project_inputs(cfg_dir, coverage_files=(), rom_sha256=None, ram_routines=None):
    """(entries, skip) of the config folder and the coverage files; the
    work-RAM routines the captures saw are appended to `ram_routines` when a
    list is given."""
    entries, skip = [], []
    if cfg_dir and os.path.isdir(cfg_dir):
        for name in sorted(os.listdir(cfg_dir)):
            if name.endswith(".cfg"):
                e, s = read_entry_list(os.path.join(cfg_dir, name))
                entries += e
                skip += s
        cov = os.path.join(cfg_dir, "coverage")
        if os.path.isdir(cov):
            coverage_files = list(coverage_files) + [
                os.path.join(cov, n) for n in sorted(os.listdir(cov)) if n.endswith((".json", ".jsonl"))]
    for path in coverage_files:
        entries += read_coverage(path, rom_sha256)
        if ram_routines is not None:
            ram_routines += read_ram_routines(path, rom_sha256)
    return entries, skip
