#include "host/pending/game_run_pending.h"

extern "C" {

int host_event(const union SDL_Event *) { return 0; }
void host_key_event(uint32_t, uint16_t, int) {}
void host_run_action(int, int) {}
void host_open_gamepads(void) {}
void host_reopen_gamepads(void) {}
uint16_t host_gamepad_word(int) { return 0; }
uint16_t host_hotkey_word(int) { return 0; }
uint16_t host_pad_stick_dpad(int) { return 0; }
void host_pad_stick_dpad_clear(int) {}
int host_pad_slot_assigned(int) { return 0; }
uint32_t host_pad_raw_buttons(int) { return 0; }
int host_pad_gesture_fresh(int, uint32_t, uint32_t) { return 0; }

void snes_rewind_configure(int, int, int) {}
void snes_rewind_init(void) {}
void snes_rewind_free(void) {}
void snes_rewind_capture(void) {}
void snes_rewind_set_thumbnail(const uint32_t *, int, int) {}
int snes_rewind_open_filmstrip(void) { return 0; }
void host_rewind_filmstrip(int *) {}

uint32_t statemenu_filter(uint32_t buttons) { return buttons; }
int statemenu_check_open(uint32_t, int) { return 0; }
int statemenu_is_open(void) { return 0; }
void statemenu_close(void) {}
void statemenu_input(uint32_t, double) {}
void statemenu_set_thumbnail(const uint32_t *, int, int) {}
void statemenu_set_capture(int (*)(uint32_t *, size_t, int *, int *)) {}

void host_ingame_launcher(int *) {}
void host_overlay_event_pump(int *) {}
void host_overlay_frame_pump(void) {}

} // extern "C"
