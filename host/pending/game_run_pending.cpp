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

int savestate_slot_command(int, int) { return 0; }
int snapshot_load(const uint8_t *, size_t) { return 0; }
void saves_load_sram(void) {}
void saves_write_sram(void) {}

void snes_rewind_configure(int, int, int) {}
void snes_rewind_init(void) {}
void snes_rewind_free(void) {}
void snes_rewind_capture(void) {}
void snes_rewind_set_thumbnail(const uint32_t *, int, int) {}
int snes_rewind_open_filmstrip(void) { return 0; }
void host_rewind_filmstrip(int *) {}

void runahead_configure(int) {}
void runahead_set_frames(int) {}
void runahead_set_frame_hook(void (*)(uint32_t, int), const uint32_t *) {}
int runahead_run_frame(uint32_t) { return 0; }
int runahead_frame_done_served(void) { return 0; }
void runahead_free(void) {}

const host_canvas *osd_panel_get(void) { return nullptr; }
const host_canvas *osd_volume_get(void) { return nullptr; }
void osd_volume_show(int) {}
void osd_clear_changed(void) {}
void osd_fps_enable(int) {}
void osd_fps_tick(void) {}
void osd_set_turbo(int) {}
void canvas_blit_scaled(const host_canvas *, uint32_t *, int, int, int, int, int, int, uint32_t *) {}
void canvas_size(const host_canvas *, int *width, int *height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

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

int script_load(const char *) { return 0; }
int script_step(uint32_t, uint32_t *pad_bits, uint32_t *port_bits)
{
    if (pad_bits)
        *pad_bits = 0;
    if (port_bits)
        *port_bits = 0;
    return 0;
}
const host_wram_poke *script_pokes(size_t *count)
{
    if (count)
        *count = 0;
    return nullptr;
}

void framedump(const char *) {}
void frame_bmp_dump(const uint32_t *, int, int, uint32_t) {}

void snes_set_render_skip(int) {}

} // extern "C"
