// Page switching and the binding-capture state machine (single captures,
// Map All, pad-button and hotkey captures).
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"

#include <cstring>

using namespace launcher_detail;

namespace {

// The dashboard is not among these pages. Pages left out here neither start nor end netplay mode
// in model_set_page.
bool netplay_page(int page) { return page == 3 || page == 7 || page == 8 || page == 9; }

// The result lies between 1 and 24: a missing console or a count of zero or less gives 12, and a
// listed count of 30 gives 24.
int console_action_count(const launcher_model *m)
{
    int count = m->console && m->console->action_count > 0 ? m->console->action_count : 12;
    return count > 24 ? 24 : count;
}

// Map All's order after action 0.
const int32_t k_map_all_order[23] = {1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// A pad step of Map All first waits until the pad is at rest, so the press
// that ended the previous step is not taken again.
void map_all_capture(launcher_model *m, int action)
{
    // Cleared first because the begin functions leave the flag alone when they refuse an action.
    // After the call, a set flag therefore means that this step's capture really began.
    m->capturing = 0;
    if (m->map_all_pad)
        model_begin_pad_capture(m, action);
    else
        model_begin_key_capture(m, action);
    m->capture_wait_release = m->map_all_pad && m->capturing ? 1 : 0;
}

// Clamps to 0..7 so the result can index the per-player settings arrays: -1 gives 0 and 9 gives 7.
int current_player(const launcher_model *m) { return m->current_player < 0 ? 0 : m->current_player > 7 ? 7 : m->current_player; }

} // namespace

extern "C" {

void model_set_page(launcher_model *model, int page)
{
    if (!model || page < 0 || page > 9)
        return;
    const launcher_host_config &h = model->host;
    bool netplay = model->netplay_available && model->netplay_host_ops;
    // Netplay mode is entered once. Moving from page 3 to page 7 does not call the hook again, and
    // visiting other pages keeps the mode on until the dashboard is opened. The flag changes
    // before the hook runs, while model->page still holds the old page.
    if (netplay && netplay_page(page) && !model->in_netplay) {
        model->in_netplay = 1;
        if (h.page_hook)
            h.page_hook(1, page);
    } else if (page == LAUNCHER_PAGE_DASHBOARD && model->in_netplay) {
        model->in_netplay = 0;
        if (h.page_hook)
            h.page_hook(0, 0);
    }
    // This has to run before model->page is overwritten, since it compares the old page with the
    // new one. Reopening the netplay page while already on it keeps the request.
    if (model->page == LAUNCHER_PAGE_NETPLAY && page != LAUNCHER_PAGE_NETPLAY)
        model->connect_requested = 0;
    model->page = page;
}

void model_clear_lobby_started(launcher_model *model)
{
    if (model)
        model->connect_requested = 0;
}

void model_open_controller_page(launcher_model *model, int player)
{
    if (!model)
        return;
    model->page = LAUNCHER_PAGE_CONTROLLER;
    model->current_player = player < 0 ? 0 : player > 7 ? 7 : player;
}

// Returns the console's action count even when the action is out of range and no capture starts,
// so callers must look at capturing to learn whether it did. Only a null model returns 0.
int model_begin_key_capture_slot(launcher_model *model, int action, int slot)
{
    if (!model)
        return 0;
    int count = console_action_count(model);
    if (action >= 0 && action < count) {
        model->capturing = 1;
        model->capture_action = action;
        model->capture_slot = slot == 1 ? 1 : 0;
        model->capture_device = 0;
        model->capture_for_binding = 1;
        model->capture_assist = 0;
        model->capture_wait_release = 0;
    }
    return count;
}

int model_begin_key_capture(launcher_model *model, int action) { return model_begin_key_capture_slot(model, action, 0); }

// Starts as a key capture in slot 0, then switches the device to 1 so that store_binding accepts
// pad codes instead of key codes.
int model_begin_pad_capture(launcher_model *model, int action)
{
    int count = model_begin_key_capture(model, action);
    if (model && model->capturing)
        model->capture_device = 1;
    return count;
}

// Uses the same capture_action field as bindings, but here it is an index into the host's assist
// list. The capture_assist flag tells store_binding which table the index belongs to.
void model_begin_assist_capture(launcher_model *model, int index, int device)
{
    if (!model || index < 0 || index >= model->host.assist_action_count)
        return;
    model->capturing = 1;
    model->capture_action = index;
    model->capture_slot = 0;
    model->capture_device = device == 1 ? 1 : 0;
    model->capture_for_binding = 0;
    model->capture_assist = 1;
    model->capture_wait_release = 0;
}

void model_begin_pad_button_capture(launcher_model *model, int button)
{
    if (!model || button < 0 || button > 11)
        return;
    model->capturing = 0;
    model->pad_button_capturing = 1;
    model->pad_button_index = button;
    model->hotkey_capturing = 0;
}

void model_begin_hotkey_capture(launcher_model *model, int index)
{
    if (!model || index < 0 || index > 19)
        return;
    model->capturing = 0;
    model->pad_button_capturing = 0;
    model->hotkey_capturing = 1;
    model->hotkey_index = index;
}

int model_player_uses_gamepad_guid(const launcher_model *model)
{
    if (!model)
        return 0;
    int p = current_player(model);
    return model->working_settings.SourceP[p] == 2 && model->working_settings.Guid[p][0] ? 1 : 0;
}

// Runs for the "psx" console only; otherwise nothing changes. Action 0 is captured here, and
// model_map_all_next takes the remaining actions from the order table.
void model_map_all_bindings(launcher_model *model)
{
    if (!model || !model->console || std::strcmp(model->console->id, "psx") != 0)
        return;
    model->map_all_active = 1;
    model->map_all_step = 0;
    model->map_all_pad = model_player_uses_gamepad_guid(model) ? 1 : 0;
    if (model->map_all_pad || console_action_count(model) > 0)
        map_all_capture(model, 0);
}

void model_map_all_next(launcher_model *model)
{
    if (!model || !model->map_all_active)
        return;
    // Step 1 reads entry 0 (action 1) and step 23 reads entry 22 (action 13). Step 24 would pass
    // the table's end, so it finishes the run.
    ++model->map_all_step;
    if (model->map_all_step < 24) {
        // Checked again at each step, so a change of input source during the run applies from the
        // next action.
        model->map_all_pad = model_player_uses_gamepad_guid(model) ? 1 : 0;
        map_all_capture(model, k_map_all_order[model->map_all_step - 1]);
        return;
    }
    model->map_all_active = 0;
    model->map_all_step = 0;
    model->capturing = 0;
}

int model_pad_action_count(const launcher_model *model, int player)
{
    if (!model)
        return 12;
    int count = console_action_count(model);
    // A listed device's own action count replaces the console's; an unlisted id keeps it. Player
    // index 3, for example, uses the device on port index 1.
    if (const console_descriptor *list = port_device_list(model)) {
        const int32_t device = model->working_settings.device_type[port_of_player(player)];
        if (const launcher_port_device *d = port_device_find(list, device))
            count = d->action_count;
    }
    return count < 0 ? 0 : count > 24 ? 24 : count;
}

// A code from the other device is ignored, so a key press cannot fill a pad capture. Storing
// leaves the capture active.
static void store_binding(launcher_model *m, int device, int32_t code)
{
    if (!m->capturing || m->capture_device != device)
        return;
    int action = m->capture_action;
    launcher_settings &s = m->working_settings;
    // Assist codes are shared by all players, while ordinary bindings are stored per player.
    if (m->capture_assist) {
        if (action >= 0 && action < m->host.assist_action_count)
            (device ? s.assist_pad_codes : s.assist_keys)[action] = code;
        return;
    }
    int p = current_player(m);
    // The limit is the player's device, which can have fewer actions than the console. A code for
    // an action beyond it is dropped.
    if (action >= 0 && action < model_pad_action_count(m, p))
        (device ? s.pad_codes : s.key_codes)[p][action] = code;
}

void model_store_key_binding(launcher_model *model, int32_t code)
{
    if (model)
        store_binding(model, 0, code);
}

void model_store_pad_binding(launcher_model *model, int32_t code)
{
    if (model)
        store_binding(model, 1, code);
}

void model_end_pad_button_capture(launcher_model *model)
{
    if (model)
        model->pad_button_capturing = 0;
}

void model_end_hotkey_capture(launcher_model *model)
{
    if (model)
        model->hotkey_capturing = 0;
}

// Ending Map All here makes a later model_map_all_next do nothing. Bindings already stored stay in
// the working settings.
void model_cancel_capture(launcher_model *model)
{
    if (!model)
        return;
    model->capturing = 0;
    model->capture_device = 0;
    model->capture_assist = 0;
    model->capture_wait_release = 0;
    model->map_all_active = 0;
    model->map_all_step = 0;
}

// Ordinary codes start at 1, so 0 is left to mean no code: button 0 gives 1. For the chord action,
// button 4 gives 16 + 1000 = 1016. A negative chord_action turns the chord form off.
int32_t model_pad_button_code(const launcher_model *model, int action, int button)
{
    if (!model || button < 0 || button > 31)
        return 0;
    if (model->host.chord_action >= 0 && action == model->host.chord_action)
        // Chord codes are 1000 plus the mask: bit 31 would not fit.
        return button < 31 ? static_cast<int32_t>((1u << button) + 1000u) : 0;
    return button + 1;
}

const char *hotkey_action_name(int index)
{
    static const char *const names[20] = {
        "Fullscreen",      "Reset",          "Pause",         "Pause (dimmed)",    "Fast-forward",
        "Window bigger",   "Window smaller", "Volume up",     "Volume down",       "FPS readout",
        "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar", "Rewind",
        "Save states menu", "Open launcher", "Fast-forward toggle", "Quick save",   "Quick load"};
    return index >= 0 && index < 20 ? names[index] : "?";
}

} // extern "C"
