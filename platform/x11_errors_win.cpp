#include "platform/x11_errors.h"

// Windows has no X server to report on windows that are gone.
bool platform_tolerate_vanished_windows() { return false; }
