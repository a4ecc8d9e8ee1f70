#include "platform/system.h"

#include <unistd.h>

unsigned platform_code_page() { return 65001; }

bool platform_suppress_fault_dialogs() { return false; }

long platform_process_id() { return long(getpid()); }
