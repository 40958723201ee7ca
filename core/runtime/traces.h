/* Per-frame memory traces and the S-DSP output capture, selected by
 * environment switches naming their files. */
#ifndef VENDREL_CORE_RUNTIME_TRACES_H
#define VENDREL_CORE_RUNTIME_TRACES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void snes_trace_memory_frame(void);
void snes_trace_dsp_capture_anchor(uint64_t epoch);
void snes_trace_dsp_capture_frame(uint64_t epoch);

#ifdef __cplusplus
}
#endif

#endif
