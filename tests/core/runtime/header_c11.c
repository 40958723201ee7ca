/* Compiled as strict C11: the chief header must be usable from generated C. */
#include "core/snes.h"
#include "tests/core/runtime/header_layout.h"

size_t header_layout_c(size_t *out, size_t max)
{
    size_t n = 0;
#define EMIT(v)           \
    if (n < max)          \
        out[n] = (v);     \
    n++;
    HEADER_LAYOUT_FIELDS(EMIT)
#undef EMIT
    return n;
}
