/*
 * What the frame runner needs from components that own the machine's other
 * parts (machine record, joypads, APU, S-DSP, coverage). Each entry is
 * defined by its component.
 */
#ifndef VENDREL_CORE_RUNTIME_LINKS_H
#define VENDREL_CORE_RUNTIME_LINKS_H

#include <stdint.h>

/* The APU's side (presence, output ring, frame-boundary sync, audio reset)
 * is declared by the APU itself. */
#include "apu/apu_host.h"
#include "apu/audio/audio.h"
#include "apu/port_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Machine record: the port word of controller port 0 or 1. */
void snes_machine_set_port_word(int port, uint16_t word);

/* Joypads: seat words 0-7, multitap per port (0 or 1), seats offered. */
void joypad_set_pad(int seat, uint16_t word);
void joypad_set_multitap(int port, int on);
int snes_joypad_seat_count(void);

/* Coverage capture: called once per completed frame. */
void coverage_frame_tick(void);

#ifdef __cplusplus
}
#endif

#endif
