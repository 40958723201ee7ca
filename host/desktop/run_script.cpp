// The script runner's view of the running game.
#include "host/config/config.h"
#include "host/desktop/game_run.h"
#include "host/input/input.h"
#include "host/savestate/savestate.h"
#include "host/script/script.h"
#include "host/statemenu/statemenu.h"

namespace {

int picture_margin()
{
    return g_run.desc && g_run.desc->widescreen_allowed ? (host_base_width() - 256) / 2 : 0;
}

// A save goes with its thumbnail, as every save of a slot does.
void state_command(int op, int slot)
{
    if (op == 1)
        statemenu_save_slot(slot);
    else
        savestate_slot_command(op, slot);
}
void set_turbo(int on) { g_run.turbo = on; }
// A widescreen margin forces the layer renderer.
int renderer_is_new() { return g_config.NewRenderer || picture_margin() != 0; }

int picture(const uint32_t **pixels, int *row_bytes, int *margin, int *height)
{
    *pixels = host_frame_buffer();
    *row_bytes = host_frame_buffer_pitch();
    *margin = picture_margin();
    *height = host_base_height();
    return *pixels != nullptr;
}

} // namespace

extern "C" void desktop_script_load(const char *path)
{
    script_host host = {};
    host.state_command = state_command;
    host.after_state_load = host_after_state_load;
    host.console_reset = host_console_reset;
    host.run_action = host_run_action;
    host.set_turbo = set_turbo;
    host.renderer_is_new = renderer_is_new;
    host.picture = picture;
    script_set_host(&host);
    script_load(path);
}
