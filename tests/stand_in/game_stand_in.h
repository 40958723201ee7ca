#ifndef VENDREL_TESTS_GAME_STAND_IN_H
#define VENDREL_TESTS_GAME_STAND_IN_H
#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

extern snes_cpu_regs stand_in_cpu;
extern game_info stand_in_game;
extern int stand_in_frames_run;
extern int stand_in_body_calls[4];
/* Extra work a test wants done inside the frame function. */
extern void (*stand_in_frame_body)(void);
extern const aot_entry stand_in_table[];
extern const uint32_t stand_in_table_count;

#ifdef __cplusplus
}
#endif
#endif
