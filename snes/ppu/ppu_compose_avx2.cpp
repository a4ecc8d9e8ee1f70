// The composer's column loop for the 256-bit vector unit. The build gives
// this file alone the instructions for that unit; the composer picks this
// table only on a processor that has them.
#if defined(TALVOR_COMPOSE_AVX2)
#include "snes/ppu/ppu_compose_kernel.h"

namespace ppu_render::compose_kernel {

const ColumnsTable& avx2_table() { return Table<16>::fns; }

}  // namespace ppu_render::compose_kernel
#endif
