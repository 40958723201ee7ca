/*
 * The write log and the write watch: two tracers on the compiled-code
 * bus's write path, off unless environment switches name their files.
 *
 * The write log records every data write of selected translated functions
 * (armed by the Dravik call stack) between a call header and an exit line.
 * The write watch reports writes into a 16-bit address range and can stop
 * the process at the first large enough write to one WRAM byte.
 */
#ifndef VENDREL_CORE_RUNTIME_WRITE_LOG_H
#define VENDREL_CORE_RUNTIME_WRITE_LOG_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the write log's switches once (VENDREL_WLOG, VENDREL_WLOG_MAXCALLS). */
void wlog_open(void);
/* Enabled and fewer calls logged than the cap. */
int wlog_can_arm(void);
void wlog_call_begin(const char *name);
void wlog_call_end(void);
/* Armed: a write of the current call is logged. */
int wlog_call_armed(void);
void wlog_write_record(uint8_t bank, uint16_t addr, uint16_t value, int width);

/* Reads the watch's switches; nonzero when the watch is on. */
int wlog_addr_init(void);
void wlog_addr_check(uint8_t bank, uint16_t addr, uint16_t value, int width, const char *label);

/* The recent-steps dump the watch's halt prints (entries, stream); the
 * interpreter bridge installs interp_recent here at start-up. */
void wlog_set_dump_hook(void (*hook)(int entries, FILE *stream));

#ifdef __cplusplus
}
#endif

#endif
