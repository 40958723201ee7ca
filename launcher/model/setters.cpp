// The small operations through which the settings pages change the settings:
// setters that clamp, toggles and the like. A setting the host does not
// offer keeps its value whatever the page asks.
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"

#include "base/text/text.h"
#include "launcher/cards/memcard.h"

#include <cstdio>
#include <cstring>

using namespace launcher_detail;

namespace {

// Both bounds are inclusive and lo must not exceed hi, so callers with a computed upper bound
// check it first.
int32_t clamp_i(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
float clamp_f(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Any nonzero value counts as on and becomes 0, so the result is always 0 or 1 whatever was
// loaded. Settings that use negative values need their own toggle.
void flip(int32_t &v) { v = v ? 0 : 1; }


// Gates both multitap toggles: the console must be "psx" and the host must allow at least three
// players.
bool multitap_console(const launcher_model *m) { return model_console_is(m, "psx") && m->host.max_players >= 3; }

// Text without leading and trailing blanks and tabs, cut to the buffer.
void copy_trimmed(char *out, size_t size, const char *text)
{
    // Null is treated as empty text, so the buffer still ends up terminated.
    if (!text)
        text = "";
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t n = std::strlen(text);
    // The test on n stops the loop before it reads in front of an empty string.
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        --n;
    // Leaves room for the terminator, so size must be at least 1. With size 4, "12345" is cut to
    // "123".
    if (n >= size)
        n = size - 1;
    // memmove allows text to point into out itself, as when a field is trimmed in place.
    std::memmove(out, text, n);
    out[n] = '\0';
}

// Must pass before a slot indexes the cartridge, save or pak arrays in the setters below.
bool tpak_slot_ok(const launcher_model *m, int slot) { return slot >= 0 && slot < model_pak_slot_count(m); }

} // namespace

extern "C" {

// Values outside the range move to the nearest end: 5 becomes 2 and -1 becomes 0.
void model_set_fullscreen(launcher_model *model, int value)
{
    if (model)
        model->working_settings.Fullscreen = clamp_i(value, 0, 2);
}

// The player is clamped like the value, so a number outside 0 to 7 changes the nearest player's
// entry instead of being ignored.
void model_set_player_deadzone(launcher_model *model, int player, int value)
{
    if (model)
        model->working_settings.Deadzone[clamp_i(player, 0, 7)] = clamp_i(value, 0, 100);
}

void model_set_gyro_sensitivity(launcher_model *model, float value)
{
    if (model && model->host.gyro_offered)
        model->working_settings.gyro_sensitivity = clamp_f(value, 0.25f, 4.0f);
}

void model_set_mouse_sensitivity(launcher_model *model, float value)
{
    if (model)
        model->working_settings.mouse_sensitivity = clamp_f(value, 0.01f, 0.5f);
}

// An unknown button is ignored, not clamped, so it cannot change another button's action. Every
// negative action is stored as -1; there is no upper limit here.
void model_set_mouse_button_action(launcher_model *model, int button, int action)
{
    if (model && button >= 0 && button <= 2)
        model->working_settings.mouse_button_actions[button] = action < 0 ? -1 : action;
}

void model_set_audio_device(launcher_model *model, const char *name)
{
    if (model)
        copy_cut(model->working_settings.audio_device, name);
}

void model_set_msu1_folder(launcher_model *model, const char *path)
{
    if (model)
        copy_cut(model->working_settings.Msu1Dir, path);
}

// Unlike the other folders set here, this one is kept on the model itself and not in
// working_settings.
void model_set_hd_pack_folder(launcher_model *model, const char *path)
{
    if (model)
        copy_cut(model->hd_pack_folder, path);
}

void model_set_artwork_folder(launcher_model *model, const char *path)
{
    if (model)
        copy_cut(model->working_settings.artwork_dir, path);
}

// Stores the host's value, not the index: with values 1, 2 and 4, index 2 stores 4. An index
// outside the list leaves the setting alone.
void model_set_resolution(launcher_model *model, int index)
{
    if (model && index >= 0 && index < model_resolution_count(model))
        model->working_settings.internal_resolution = model->host.resolution_values[index];
}

// Derives the Renderer text from renderer_index. Call it after changing the index, or the two
// settings will name different renderers.
void model_sync_renderer_name(launcher_model *model)
{
    if (!model)
        return;
    const launcher_host_config &h = model->host;
    int32_t i = model->working_settings.renderer_index;
    // The index may come from stored settings, so it is checked against the host's list before
    // use.
    const char *name = h.renderer_ids && i >= 0 && i < h.renderer_count ? h.renderer_ids[i] : nullptr;
    copy_cut(model->working_settings.Renderer, name);
}

void model_set_renderer(launcher_model *model, int index)
{
    if (!model || !model->host.renderer_choice_offered)
        return;
    int count = model_renderer_count(model);
    // An empty list would make the upper bound below -1, under the lower one.
    if (count < 1)
        return;
    model->working_settings.renderer_index = clamp_i(index, 0, count - 1);
    model_sync_renderer_name(model);
}

// Gives the keyboard to the first player and drops that player's gamepad identity. The mouse
// argument only decides whether keyboard_mouse is on.
void model_set_keyboard_source(launcher_model *model, int mouse)
{
    if (!model || !model->host.keyboard_mouse_offered)
        return;
    launcher_settings &s = model->working_settings;
    s.SourceP[0] = 1;
    s.gamepad_index[0] = 0;
    model->pad_instance[0] = 0;
    model->pad_names[0][0] = '\0';
    s.Guid[0][0] = '\0';
    s.keyboard_mouse = mouse ? 1 : 0;
    // Device 2 is the digital pad, the one a keyboard can play. Consoles with their own device
    // list keep the chosen device. Only entry 0 changes, so port 2 needs no mirroring.
    if (model->host.multitap_offered && !port_device_list(model))
        s.device_type[0] = 2;
}

// Players 3 to 8 share port 2's device; their entries follow it, so a
// record handed on reads the same device for every player of a port.
static void mirror_port_two(launcher_settings &s)
{
    // Run this after any change to entry 1, or the later players keep the old device. Entry 0
    // belongs to port 1 and is not copied.
    for (int p = 2; p < 8; ++p)
        s.device_type[p] = s.device_type[1];
}

// Brings the devices of both ports to values the host and console accept, then copies port 2's to
// the later players.
void model_normalise_port_devices(launcher_model *model)
{
    if (!model || !model->host.multitap_offered)
        return;
    const launcher_host_config &h = model->host;
    launcher_settings &s = model->working_settings;
    const console_descriptor *list = port_device_list(model);
    for (int p = 0; p < 2; ++p) {
        // Without a choice of device, the host's fixed mode overrides whatever was stored.
        if (!h.multitap_analog_offered) {
            s.device_type[p] = h.multitap_analog_mode;
        } else if (list) {
            // An id the console does not know falls back to the first device in its list, so that
            // list must not be empty.
            if (!port_device_find(list, s.device_type[p]))
                s.device_type[p] = list->port_devices[0].id;
        } else {
            // An unset device becomes 1 first, then a keyboard source overrides it with 2, so a
            // keyboard player with device 0 ends at 2.
            if (s.device_type[p] == 0)
                s.device_type[p] = 1;
            if (s.SourceP[p] == 1)
                s.device_type[p] = 2;
        }
    }
    mirror_port_two(s);
}

// A missing model, console or id gives 0, so callers can ask without checking for null first.
int model_console_is(const launcher_model *model, const char *id)
{
    return model && model->console && model->console->id && id && std::strcmp(model->console->id, id) == 0 ? 1 : 0;
}

int model_uses_motion_sensors(const launcher_model *model) { return model && model->host.gyro_offered ? 1 : 0; }

// Reads the entry of the player's port, not the player's own, so everyone on a port gets the same
// answer.
int model_port_device(const launcher_model *model, int player)
{
    return model ? model->working_settings.device_type[port_of_player(player)] : 0;
}

// The device belongs to the port, so a change made for one player applies to all who share it.
// Hosts with a fixed device ignore the request.
void model_set_port_device(launcher_model *model, int player, int device)
{
    if (!model || !model->host.multitap_offered || !model->host.multitap_analog_offered)
        return;
    launcher_settings &s = model->working_settings;
    const int port = port_of_player(player);
    if (const console_descriptor *list = port_device_list(model)) {
        // An id outside the console's list leaves the port's device as it was.
        if (port_device_find(list, device))
            s.device_type[port] = device;
        mirror_port_two(s);
        return;
    }
    // A keyboard plays only the digital pad.
    if (s.SourceP[player < 0 ? 0 : player > 7 ? 7 : player] == 1 && device != 2)
        return;
    // Without a list only devices 1 and 2 exist: 0 becomes 1 and 7 becomes 2.
    s.device_type[port] = device < 1 ? 1 : device > 2 ? 2 : device;
    mirror_port_two(s);
}

// Makes a port's device follow its owner's source: source 1 gives device 2, source 2 gives device
// 1, and source 0 leaves it alone. Consoles with their own device list are not touched.
void model_sync_port_device(launcher_model *model, int player)
{
    // Only the players who own a port move its device with their source.
    if (!model || !model->host.multitap_offered || player < 0 || player > 1 || port_device_list(model))
        return;
    launcher_settings &s = model->working_settings;
    if (s.SourceP[player] == 1)
        s.device_type[player] = 2;
    else if (s.SourceP[player] == 2)
        s.device_type[player] = 1;
    mirror_port_two(s);
}

// Assigns a source to a player and keeps the pad fields in step with it. Source 2 is a gamepad;
// for the others the instance, index, name and GUID are cleared so no old pad stays attached.
void model_set_input_source(launcher_model *model, int player, int source, int instance_id, const char *name,
                            const char *guid)
{
    if (!model)
        return;
    int p = clamp_i(player, 0, 7);
    launcher_settings &s = model->working_settings;
    s.SourceP[p] = clamp_i(source, 0, 2);
    if (s.SourceP[p] == 2) {
        model->pad_instance[p] = instance_id;
        // Stored one higher than the instance so that 0 can mean no gamepad: instance 0 is saved
        // as 1.
        s.gamepad_index[p] = instance_id + 1;
        copy_cut(model->pad_names[p], empty(name) ? "Gamepad" : name);
        copy_cut(s.Guid[p], guid);
    } else {
        model->pad_instance[p] = 0;
        s.gamepad_index[p] = 0;
        model->pad_names[p][0] = '\0';
        s.Guid[p][0] = '\0';
    }
    // Must follow the assignment of SourceP, which it reads to choose the device.
    model_sync_port_device(model, p);
}

// Choosing the current disc again does nothing, which avoids selecting the same content twice.
void model_select_disc(launcher_model *model, int index)
{
    if (!model || index < 0 || index >= model->disc_count || index == model_current_disc(model))
        return;
    model->disc_index = index;
    char path[LAUNCHER_PATH_SIZE];
    // A local copy keeps the path intact while model_select_content updates the model, where the
    // original text may be stored.
    copy_cut(path, model_disc_path(model, index));
    model_select_content(model, path);
}

// Takes either a disc image, stored directly, or an SBI file, which the host's callback must match
// to the disc already in that position.
void model_set_disc_path(launcher_model *model, int index, const char *path)
{
    if (!model || index < 0 || index >= model->disc_count)
        return;
    if (path_is_sbi(path)) {
        const char *disc = model_disc_path(model, index);
        // The callback needs a disc to match against, so an empty position or a host without the
        // callback ends with a message and no change.
        if (!disc[0] || !model->host.sbi_callback) {
            copy_cut(model->job_message, "Select a supported disc first, then select its matching SBI file.");
            return;
        }
        char out[LAUNCHER_PATH_SIZE] = "";
        model->job_message[0] = '\0';
        // A nonzero result means out holds the path to store; on 0 the disc path stays.
        if (model->host.sbi_callback(disc, path, out, sizeof out, model->job_message, sizeof model->job_message)) {
            // The callback fills this buffer and may use its full size, so the last byte is forced
            // to a terminator. The message buffer gets the same treatment below.
            out[sizeof out - 1] = '\0';
            copy_cut(model->disc_paths[index], out);
        }
        model->job_message[sizeof model->job_message - 1] = '\0';
        return;
    }
    copy_cut(model->disc_paths[index], path);
    // Only a change to the disc in use needs the content selected again; other positions just keep
    // their new path.
    if (index == model_current_disc(model)) {
        char again[LAUNCHER_PATH_SIZE];
        copy_cut(again, model->disc_paths[index]);
        model_select_content(model, again);
    }
}

// The probe runs after the path is stored, so the card's reported state belongs to the new file.
void model_set_memory_card_path(launcher_model *model, int slot, const char *path)
{
    if (!model || slot < 0 || slot > 1)
        return;
    copy_cut(model->working_settings.memory_card_paths[slot], path);
    model_probe_memory_card(model, slot);
}

// An overlong path is refused before anything is created. Otherwise the slot would store a
// shortened path that does not name the new file.
void model_create_memory_card(launcher_model *model, int slot, const char *path)
{
    if (!model || slot < 0 || slot > 1 || !path || !path[0] || std::strlen(path) >= LAUNCHER_PATH_SIZE)
        return;
    // Zero is success. On failure the slot keeps its previous card.
    if (memcard_create_file(path) != 0)
        return;
    model_set_memory_card_path(model, slot, path);
}

// Only the shader and its message are cleared; the output method and renderer that
// model_set_shader chose stay in force.
void model_clear_shader(launcher_model *model)
{
    if (model && model->host.shader_offered) {
        model->working_settings.Shader[0] = '\0';
        model->shader_status[0] = '\0';
    }
}

// With the cartridge path empty and the kind back at 0, model_pak_kind reports no pak. The probe
// comes last so it sees the emptied slot.
void model_clear_tpak_slot(launcher_model *model, int slot)
{
    if (!model || !tpak_slot_ok(model, slot))
        return;
    model->working_settings.tpak_cart_paths[slot][0] = '\0';
    model->working_settings.tpak_save_paths[slot][0] = '\0';
    model->working_settings.pak_kind[slot] = 0;
    model_probe_tpak(model, slot);
}

// Choosing a file also turns patching on, and an empty path turns it off. The old launch path and
// digest are dropped because they belong to the previous patch; model_apply_rom_patch sets new
// ones.
void model_set_rom_patch_path(launcher_model *model, const char *path)
{
    if (!model || !model->host.rom_patch_offered)
        return;
    launcher_settings &s = model->working_settings;
    copy_cut(s.rom_patch_path, path);
    s.rom_patch_enabled = s.rom_patch_path[0] ? 1 : 0;
    s.rom_patch_source_path[0] = '\0';
    model->launch_path[0] = '\0';
    model->rom_patch_status[0] = '\0';
    model->rom_patch_sha1[0] = '\0';
}

// Either direction discards the prepared launch path, so the patch must be applied again before it
// is used. Without a patch file the setting is forced off and the player is told why.
void model_toggle_rom_patch(launcher_model *model)
{
    if (!model || !model->host.rom_patch_offered)
        return;
    launcher_settings &s = model->working_settings;
    if (s.rom_patch_path[0]) {
        s.rom_patch_source_path[0] = '\0';
        model->launch_path[0] = '\0';
        model->rom_patch_status[0] = '\0';
        flip(s.rom_patch_enabled);
    } else {
        s.rom_patch_enabled = 0;
        copy_cut(model->rom_patch_status, "Select a patch file first.");
    }
}

void model_set_run_ahead(launcher_model *model, int frames)
{
    if (model && model->host.run_ahead_offered)
        model->working_settings.RunAhead = clamp_i(frames, 0, 4);
}

void model_set_window_scale(launcher_model *model, int scale)
{
    if (model)
        model->working_settings.WindowScale = clamp_i(scale, 1, 6);
}

void model_set_scanline_strength(launcher_model *model, int strength)
{
    if (model && model->host.scanlines_offered)
        model->working_settings.scanline_strength = clamp_i(strength, 1, 100);
}

void model_set_shader(launcher_model *model, const char *path)
{
    if (!model || !model->host.shader_offered)
        return;
    launcher_settings &s = model->working_settings;
    // The game reads the path back from config.ini: one it would not get
    // whole (or one cut to fit here) names another file, so the previous
    // choice stays and the player is told why.
    const char *why = text_value_not_kept(path);
    // A path as long as the buffer has no room for its terminator, so it is refused as well. A
    // reason already found by text_value_not_kept is kept.
    if (!why && path && std::strlen(path) >= sizeof s.Shader)
        why = "it is longer than the 511 bytes kept for it";
    if (why) {
        std::snprintf(model->shader_status, sizeof model->shader_status,
                      "That shader was not chosen: config.ini cannot keep its path (%s). Move or rename the file "
                      "or its folder, then pick it again.",
                      why);
        return;
    }
    model->shader_status[0] = '\0';
    copy_cut(s.Shader, path);
    // An empty path only removes the shader; the output method and renderer are left as they are.
    if (!s.Shader[0])
        return;
    // Shaders run only on the OpenGL presenter.
    s.OutputMethod = 2;
    // Set directly because model_set_renderer does nothing when the host offers no renderer
    // choice, while a shader needs this renderer regardless.
    s.renderer_index = 1;
    const launcher_host_config &h = model->host;
    // Entry 1 exists only when the list has at least two names.
    copy_cut(s.Renderer, h.renderer_ids && h.renderer_count >= 2 ? h.renderer_ids[1] : nullptr);
}

void model_set_solar_country(launcher_model *model, const char *text)
{
    if (model && model->host.solar_sensor_offered)
        copy_trimmed(model->working_settings.solar_country, sizeof model->working_settings.solar_country, text);
}

void model_set_solar_postal_code(launcher_model *model, const char *text)
{
    if (model && model->host.solar_sensor_offered)
        copy_trimmed(model->working_settings.solar_postal_code, sizeof model->working_settings.solar_postal_code,
                     text);
}

// Requests outside the range move to its ends: 200 becomes 300 and 2000 becomes 1200.
void model_set_solar_full_sun(launcher_model *model, int level)
{
    if (model && model->host.solar_sensor_offered)
        model->working_settings.solar_full_sun = clamp_i(level, 300, 1200);
}

void model_set_solar_level(launcher_model *model, int level)
{
    if (model && model->host.solar_sensor_offered)
        model->working_settings.solar_level = clamp_i(level, 0, 8);
}

void model_set_solar_mode(launcher_model *model, int fixed)
{
    if (model && model->host.solar_sensor_offered)
        model->working_settings.solar_mode = fixed ? 1 : 0;
}

// A cartridge path also plugs the pak in, even if it had been switched off with -1. An empty path
// leaves pak_kind alone.
void model_set_tpak_cartridge(launcher_model *model, int slot, const char *path)
{
    if (!model || !tpak_slot_ok(model, slot))
        return;
    copy_cut(model->working_settings.tpak_cart_paths[slot], path);
    if (model->working_settings.tpak_cart_paths[slot][0])
        model->working_settings.pak_kind[slot] = 1;
    model_probe_tpak(model, slot);
}

// Changes only the save path; whether the pak is plugged in stays as it was.
void model_set_tpak_save(launcher_model *model, int slot, const char *path)
{
    if (!model || !tpak_slot_ok(model, slot))
        return;
    copy_cut(model->working_settings.tpak_save_paths[slot], path);
    model_probe_tpak(model, slot);
}

// An unsupported mode is ignored, not clamped, so the previous one stays. Mode 4 also needs the
// host to offer VRR.
void model_set_vsync(launcher_model *model, int mode)
{
    if (!model || !model->host.vsync_offered)
        return;
    if ((mode >= 1 && mode <= 3) || (mode == 4 && model->host.vrr_offered))
        model->working_settings.VSync = mode;
}

// The sum is clamped, so 95 with a delta of 10 gives 100.
void model_adjust_volume(launcher_model *model, int delta)
{
    if (model)
        model->working_settings.Volume = clamp_i(model->working_settings.Volume + delta, 0, 100);
}

void model_toggle_affine_smoothing(launcher_model *model)
{
    if (model && model->host.affine_smoothing_offered)
        flip(model->working_settings.affine_smoothing);
}

// Linear filtering and sharp scaling exclude each other here: turning this on clears the other,
// but turning it off does not bring the other back.
void model_toggle_linear_filtering(launcher_model *model)
{
    if (!model)
        return;
    launcher_settings &s = model->working_settings;
    flip(s.LinearFiltering);
    if (s.LinearFiltering && model->host.sharp_scaling_offered)
        s.sharp_scaling = 0;
}

void model_toggle_frame_blend(launcher_model *model)
{
    if (model && model->host.frame_blend_offered)
        flip(model->working_settings.FrameBlend);
}

void model_toggle_frame_interpolation(launcher_model *model)
{
    if (model)
        flip(model->working_settings.frame_interpolation);
}

void model_toggle_hd_textures(launcher_model *model)
{
    if (model && model->host.hd_textures_offered)
        flip(model->working_settings.hd_textures);
}

void model_toggle_integer_scaling(launcher_model *model)
{
    if (model && model->host.integer_scaling_offered)
        flip(model->working_settings.integer_scaling);
}

void model_toggle_memory_card(launcher_model *model, int slot)
{
    if (model && slot >= 0 && slot <= 1)
        flip(model->working_settings.memory_card_enabled[slot]);
}

void model_toggle_invert_x(launcher_model *model)
{
    if (model)
        flip(model->working_settings.mouse_invert_x);
}

void model_toggle_invert_y(launcher_model *model)
{
    if (model)
        flip(model->working_settings.mouse_invert_y);
}

void model_toggle_msu1(launcher_model *model)
{
    if (model && model->host.msu1_offered)
        flip(model->working_settings.Msu1Enabled);
}

void model_toggle_multitap(launcher_model *model)
{
    if (!model || !multitap_console(model))
        return;
    launcher_settings &s = model->working_settings;
    // Read before the flip, so a multitap that is on now means it is about to go off, leaving two
    // players. Otherwise the limit is the host's maximum, at most 8.
    int limit = s.multitap ? 2 : (model->host.max_players > 8 ? 8 : model->host.max_players);
    flip(s.multitap);
    // current_player counts from 0: with the limit at 2, a selected player 4 moves to 1 so the
    // page does not show a player who is gone.
    if (model->current_player >= limit)
        model->current_player = limit - 1;
}

// Blocked only when the host offers no choice and has fixed the mode at 2.
void model_toggle_multitap_analog(launcher_model *model)
{
    if (!model || !multitap_console(model) ||
        (!model->host.multitap_analog_offered && model->host.multitap_analog_mode == 2))
        return;
    flip(model->working_settings.multitap_analog);
}

void model_toggle_rewind(launcher_model *model)
{
    if (model && model->host.rewind_offered)
        flip(model->working_settings.Enabled);
}

void model_toggle_scanlines(launcher_model *model)
{
    if (!model || !model->host.scanlines_offered)
        return;
    launcher_settings &s = model->working_settings;
    flip(s.scanlines);
    // Strength 0 would make scanlines invisible when switched on, so it becomes 50. Any other
    // strength is kept.
    if (s.scanlines && s.scanline_strength == 0)
        s.scanline_strength = 50;
}

void model_toggle_skip_fmvs(launcher_model *model)
{
    if (model)
        flip(model->working_settings.skip_fmvs);
}

void model_toggle_spu_hq(launcher_model *model)
{
    if (model)
        flip(model->working_settings.spu_hq);
}

// The stored kind has three states: positive is plugged in, negative is removed, and 0 follows the
// cartridge path. A toggle always leaves an explicit choice: 0 with a cartridge becomes -1, and 0
// without one becomes 1.
void model_toggle_pak(launcher_model *model, int slot)
{
    if (!model || !tpak_slot_ok(model, slot))
        return;
    launcher_settings &s = model->working_settings;
    int32_t &kind = s.pak_kind[slot];
    if (kind > 0 || (kind == 0 && s.tpak_cart_paths[slot][0]))
        kind = -1;
    else
        kind = 1;
}

// Turns the three stored states into 0 or 1 by the same rule as model_toggle_pak; change both
// together. The slot is checked against the fixed range 0 to 3, not the console's slot count.
int model_pak_kind(const launcher_model *model, int slot)
{
    if (!model || slot < 0 || slot > 3)
        return 0;
    int32_t kind = model->working_settings.pak_kind[slot];
    return kind > 0 || (kind == 0 && model->working_settings.tpak_cart_paths[slot][0]) ? 1 : 0;
}

void model_toggle_virtual_stylus(launcher_model *model)
{
    if (!model || !model->host.virtual_stylus_offered)
        return;
    int32_t &v = model->working_settings.virtual_stylus;
    // Only negative values mean off, so an untouched 0 counts as on and the first toggle gives -1,
    // the next 1.
    v = v < 0 ? 1 : -1;
}

int model_has_virtual_stylus(const launcher_model *model)
{
    return model && model->host.virtual_stylus_offered ? 1 : 0;
}

// Uses the same sign rule as the toggle, and reports 0 when the host does not offer the stylus,
// whatever is stored.
int model_virtual_stylus_enabled(const launcher_model *model)
{
    return model_has_virtual_stylus(model) && model->working_settings.virtual_stylus >= 0 ? 1 : 0;
}

// Switches between modes 1 and 2 only. From mode 3 or 4 it goes to 2, so those are reached again
// only through model_set_vsync.
void model_toggle_vsync(launcher_model *model)
{
    if (model && model->host.vsync_offered)
        model->working_settings.VSync = model->working_settings.VSync == 2 ? 1 : 2;
}

// Flips the live option and then saves it in one of two ways. The model must not be null; both
// callers check that.
static void toggle_zapper(launcher_model *m, uint8_t &option, int32_t &setting)
{
    if (!m->host.zapper_offered)
        return;
    bool was_on = option != 0;
    option = was_on ? 0 : 1;
    // The setting stores off as -1 and on as 1, never 0. Otherwise the host's store function is
    // called, after option has changed so that it can read the new value from the model.
    if (m->host.bindings_in_settings)
        setting = was_on ? -1 : 1;
    else if (m->zapper_store)
        m->zapper_store(m);
}

void model_toggle_zapper_crosshair(launcher_model *model)
{
    if (model)
        toggle_zapper(model, model->zapper_crosshair, model->working_settings.zapper_crosshair);
}

void model_toggle_zapper_mouse(launcher_model *model)
{
    if (model)
        toggle_zapper(model, model->zapper_mouse, model->working_settings.zapper_mouse);
}

} // extern "C"
