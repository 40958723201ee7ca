/*
 * The controller side of the console: eight seats of 12-bit controller
 * words, optional multitaps on either port, the serial ports $4016/$4017 with
 * their latch, the automatic read into $4218-$421F and the IOBIT lines that
 * choose which pair of multitap seats a port presents.
 */
#ifndef VENDREL_CORE_JOYPAD_JOYPAD_H
#define VENDREL_CORE_JOYPAD_JOYPAD_H

#include <stdint.h>

#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 58 bytes, saved as one block; multi-byte fields little-endian. */
typedef struct joypad_state {
    uint16_t pads[8];
    uint8_t seat_present[8]; /* the 17th serial bit on a multitap */
    uint8_t multitap[2];
    uint8_t iobit[2];        /* WRIO bit 6 (port 1), bit 7 (port 2) */
    uint16_t latched[8];
    uint8_t serial_bit[4];   /* port 1, port 1 second pair, port 2, port 2 second pair */
    uint16_t auto_words[4];  /* JOY1-JOY4 in register bit order */
    uint8_t auto_valid;
    uint8_t reserved;
} joypad_state;

#define JOYPAD_STATE_SIZE 58u

extern joypad_state g_joypad;

void joypad_set_pad(int seat, uint16_t word);
void joypad_set_multitap(int port, int on);
int joypad_multitap_enabled(int port);
int joypad_seat_count(void);
int snes_joypad_seat_count(void);
void joypad_set_wrio(snes_machine *m, uint8_t value);
uint8_t joypad_rdio_bits(void);
void joypad_write_latch(snes_machine *m, uint8_t value);
void joypad_auto_read(snes_machine *m);
uint8_t joypad_read_auto_regs(snes_machine *m, uint16_t addr);
uint8_t joypad_read_serial(snes_machine *m, int port);
void joypad_reset(void);
void joypad_serialize(state_stream *stream);

/* Register order of a controller word: bit 0 (B) becomes bit 15. */
uint16_t joypad_reverse16(uint16_t word);

#ifdef __cplusplus
}
#endif

#endif
