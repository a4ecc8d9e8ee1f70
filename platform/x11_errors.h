#pragma once
// X11 only: errors about windows that are already gone.

// A reparenting window manager may destroy a window's frame while SDL still
// asks about it (a configure event handled during teardown); Xlib's default
// handler then ends the whole process with exit code 1. After this call such
// errors (BadWindow, BadDrawable) are logged and ignored; other X errors go
// to the handler that was installed before. Does nothing (false) when the
// process has not loaded Xlib, i.e. on other video drivers.
bool platform_tolerate_vanished_windows();
