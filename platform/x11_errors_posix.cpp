#include "platform/x11_errors.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

ErrorHandler g_previous = nullptr;

int tolerate(Display* display, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable) {
    fprintf(stderr, "[video] X error %u (request %u) on window 0x%lx ignored: it is already gone\n",
            unsigned(e->error_code), unsigned(e->request_code), e->resourceid);
    return 0;
  }
  return g_previous ? g_previous(display, e) : 0;
}

}  // namespace

bool platform_tolerate_vanished_windows() {
  // Only the Xlib that SDL already loaded; never load one ourselves. Asked
  // again after every video start, as a reloaded Xlib forgets its handler.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return false;
  auto set = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
  bool ok = set != nullptr;
  if (ok) {
    ErrorHandler previous = set(tolerate);
    if (previous != tolerate) g_previous = previous;
  }
  dlclose(xlib);
  return ok;
}
