/*
 * POSIX versions of the process calls: the code page is fixed at 65001, there are no fault dialogs
 * to suppress, and exit flushes stdout before _exit.
 */
#include "platform/system.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

unsigned platform_code_page() { return 65001; }

bool platform_suppress_fault_dialogs() { return false; }

long platform_process_id() { return long(getpid()); }

bool platform_set_env(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

void platform_exit_now(int status) {
  fflush(stdout);
  _exit(status);
}
