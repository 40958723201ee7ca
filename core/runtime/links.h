/*
 * What the frame runner needs from components that own the machine's other
 * parts (machine record, joypads, APU, S-DSP, coverage). Each entry is
 * defined by its component.
 */
#ifndef VENDREL_CORE_RUNTIME_LINKS_H
#define VENDREL_CORE_RUNTIME_LINKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Machine record: the port word of controller port 0 or 1. */
void snes_machine_set_port_word(int port, uint16_t word);

/* Joypads: seat words 0-7, multitap per port (0 or 1), seats offered. */
void joypad_set_pad(int seat, uint16_t word);
void joypad_set_multitap(int port, int on);
int snes_joypad_seat_count(void);

/* APU presence and the S-DSP output ring (8192 stereo frames). */
int snes_has_apu(void);
int snes_has_dsp(void);
uint32_t dsp_ring_write_counter(void);
uint32_t dsp_ring_read_counter(void);
void dsp_ring_set_write_counter(uint32_t counter);
const int16_t *dsp_ring_frames(void); /* 8192 x (left, right) */
void dsp_set_output_suppress(uint8_t on);
uint8_t *apu_ram_ptr(void);              /* 65,536 bytes */
const uint8_t *dsp_register_ptr(void);   /* 128 bytes */

/* APU frame-boundary sync. The master-clock mode runs the APU to its own
 * target; the guest-clock mode runs it to `target` SPC clocks and reports
 * how many it ran. Both return 1 on success, 0 on a timeout. */
int apu_sync_is_master_clock(void);
int apu_frame_sync_master_clock(uint64_t budget);
int apu_frame_sync_guest_clock(uint64_t target, uint64_t *ran);
/* Port-sync mark of the event log; SPC clocks run by a sync (which: 0 port
 * read, 1 frame boundary). */
void apu_set_port_sync_flag(int flag);
void audio_stats_add_sync_cycles(uint64_t cycles, int which);

/* Audio output: every sample voice stopped, and the resampler, fades and
 * de-click back to their start values (console reset). */
void audio_voices_reset(void);
void audio_output_reset(void);

/* Coverage capture: called once per completed frame. */
void coverage_frame_tick(void);

#ifdef __cplusplus
}
#endif

#endif
