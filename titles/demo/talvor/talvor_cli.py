#!/usr/bin/env python3
"""The project's code generator entry: finds the translator package (the
"regen" folder of the runtime's source tree, at or above this project) and
runs its command line."""
import os
import sys


def _find_translator():
    here = os.path.dirname(os.path.abspath(__file__))
    d = here
    for _ in range(8):
        if os.path.isfile(os.path.join(d, "regen", "cli.py")):
            return d
        parent = os.path.dirname(d)
        if parent == d:
            break
        d = parent
    return None


root = os.environ.get("TALVOR_TRANSLATOR_DIR") or _find_translator()
if not root:
    print("talvor: the translator package (regen/) was not found above %s" % os.path.dirname(__file__),
          file=sys.stderr)
    sys.exit(1)
sys.path.insert(0, root)
from regen.cli import main  # noqa: E402

sys.exit(main(sys.argv[1:]))
