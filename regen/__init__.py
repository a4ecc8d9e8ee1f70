"""Ahead-of-time translator: 65816 machine code of a SNES ROM to C++ bodies
that the runtime's program-module dispatcher enters by address and M/X."""
