#include "platform/system.h"

unsigned platform_code_page() { return 65001; }

bool platform_suppress_fault_dialogs() { return false; }
