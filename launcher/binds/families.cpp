// The dispatcher's branches for the families whose files are shared with a
// sibling runtime: PS1 (keybinds.ini and input.ini), N64 (input.cfg and
// input.ini), NES (keybinds.ini), Genesis (settings.ini) and Game Boy
// (runtime_prefs.ini).
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <cstring>
#include <string>

using namespace binds_detail;

namespace binds_detail {

// The path given to binds_load wins; without one a bare file name is used, relative to the working
// directory. The default case covers PS1 and NES.
std::string family_file(const launcher_model *m)
{
    const char *given = binds_bindings_path();
    if (given && *given)
        return given;
    switch (family_of(m)) {
    case family::n64:
        return "input.cfg";
    case family::genesis:
        return "settings.ini";
    case family::game_boy:
        return "runtime_prefs.ini";
    default:
        return "keybinds.ini";
    }
}

// input.ini beside the family's file; empty when that path does not fit.
std::string pad_file(const launcher_model *m)
{
    char out[1024];
    return pad_binds_ini_beside(family_file(m).c_str(), out, sizeof out) ? out : "";
}

namespace {

// Source 2 together with a stored GUID. The N64 reset uses this to choose between the pad and the
// keyboard.
bool gamepad_with_guid(const launcher_model *m, int p)
{
    return m->working_settings.SourceP[p] == 2 && m->working_settings.Guid[p][0];
}

// Taking the array by reference keeps its size in the type; with a plain pointer sizeof would give
// the size of the pointer.
void key_text(char (&out)[32], int32_t code) { binding_key_name(code, out, sizeof out); }

// Fills the pad texts of PS1 and N64. The lookup goes by the pad's GUID and not by the player, so
// two players with the same GUID show the same bindings. Without a usable input.ini path the rows
// read "(unbound)".
void pad_source_text(launcher_model *m, const pad_binds_format *format, int p, int count)
{
    std::string pads = pad_file(m);
    for (int a = 0; a < count; ++a) {
        if (pads.empty())
            copy_cut(m->pad_binding_text[p][a], "(unbound)");
        else
            pad_binds_source_text(format, pads.c_str(), m->working_settings.Guid[p], a, m->pad_binding_text[p][a],
                                  sizeof m->pad_binding_text[p][a]);
    }
}

// The Zapper toggles' writer while keybinds.ini holds the options.
void store_zapper(launcher_model *m)
{
    // family_load puts this function into zapper_store. The path is worked out at each call, so it
    // follows a later binds_load.
    nes_zapper_set(family_file(m).c_str(), m->zapper_mouse, m->zapper_crosshair);
}

} // namespace

// Reads the family's files into their stores; the texts come later through family_refresh. When
// input.ini has no usable path, only the pad part is skipped.
void family_load(launcher_model *m)
{
    std::string file = family_file(m), pads = pad_file(m);
    switch (family_of(m)) {
    case family::psx:
        psx_keybinds_load(file.c_str());
        if (!pads.empty())
            psx_pad_binds_reload(pads.c_str());
        binds_psx_pad_names_refresh(m);
        break;
    case family::n64:
        n64_input_cfg_load(file.c_str());
        if (!pads.empty())
            n64_pad_binds_reload(pads.c_str());
        break;
    case family::nes:
        // With the bindings in the settings, keybinds.ini is not touched: an option counts as on
        // from 0 upwards and off when negative, and zapper_store stays null from binds_load.
        if (m->host.bindings_in_settings) {
            m->zapper_mouse = m->working_settings.zapper_mouse >= 0;
            m->zapper_crosshair = m->working_settings.zapper_crosshair >= 0;
        } else {
            nes_keybinds_load(file.c_str());
            // Both options start as on, which holds if nes_zapper_get leaves a variable unchanged.
            int mouse = 1, crosshair = 1;
            nes_zapper_get(file.c_str(), &mouse, &crosshair);
            m->zapper_mouse = (uint8_t)mouse;
            m->zapper_crosshair = (uint8_t)crosshair;
            m->zapper_store = store_zapper;
        }
        break;
    case family::genesis:
        genesis_settings_load(file.c_str());
        break;
    case family::game_boy:
        gb_prefs_load(file.c_str());
        break;
    default:
        break;
    }
}

// Copies the stores' state into the model's texts for one player. The number comes in from 1, and
// the caller has checked that it is 1 to 8.
void family_refresh(launcher_model *m, int player)
{
    int p = player - 1;
    std::string file = family_file(m);
    switch (family_of(m)) {
    case family::psx:
        for (int a = 0; a < PSX_KEY_ACTIONS; ++a) {
            // The two key slots go to two separate texts: slot 0 to the main one, slot 1 to the
            // alternative.
            key_text(m->key_binding_text[p][a], psx_keybinds_get(file.c_str(), p, a, 0));
            key_text(m->key_binding_alt_text[p][a], psx_keybinds_get(file.c_str(), p, a, 1));
        }
        pad_source_text(m, &psx_pad_binds, p, PAD_BINDS_MAX_ACTIONS);
        break;
    case family::n64:
        for (int i = 0; i < N64_INPUT_COUNT; ++i) {
            int kind = 0, number = -1;
            // The call takes device 0, the keyboard, and no player, so all players show the same
            // N64 keys. That is why the N64 setters refresh every player and not just one.
            n64_input_cfg_get(file.c_str(), 0, i, 0, &kind, &number);
            n64_input_label(kind, number, m->key_binding_text[p][i], sizeof m->key_binding_text[p][i]);
        }
        pad_source_text(m, &n64_pad_binds, p, N64_INPUT_COUNT);
        break;
    case family::nes:
        // Only four players have keys in this file. When the settings hold the bindings, the texts
        // are left as they are.
        if (m->host.bindings_in_settings || player > 4)
            break;
        for (int k = 0; k < 8; ++k)
            key_text(m->key_binding_text[p][k], nes_keybinds_get(file.c_str(), p, k));
        break;
    case family::genesis:
        if (player > 4)
            break;
        for (int a = 0; a < GENESIS_ACTION_COUNT; ++a) {
            key_text(m->key_binding_text[p][a], genesis_key_get(file.c_str(), p, a));
            int kind = 0, number = 0, direction = 0;
            genesis_pad_get(file.c_str(), p, a, &kind, &number, &direction);
            binding_pad_name(kind, number, direction, m->pad_binding_text[p][a], sizeof m->pad_binding_text[p][a]);
        }
        break;
    case family::game_boy:
        // The Game Boy has one player, so only index 0 of the texts is used.
        if (player != 1)
            break;
        for (int a = 0; a < GB_ACTION_COUNT; ++a) {
            key_text(m->key_binding_text[0][a], gb_key_get(file.c_str(), a, 0));
            key_text(m->key_binding_alt_text[0][a], gb_key_get(file.c_str(), a, 1));
        }
        break;
    default:
        break;
    }
}

// Sets a key for the families with one key per action. PS1 and Game Boy do not come here; the
// dispatcher sends them to family_set_keyboard_key.
void family_set_key(launcher_model *m, int player, int action, int32_t code)
{
    std::string file = family_file(m);
    int p = player - 1;
    switch (family_of(m)) {
    case family::n64:
        if (action < 0 || action >= N64_INPUT_COUNT)
            return;
        // Kind 1 is a key and kind 0 an empty entry whose number is -1. Scancode 44 is stored as
        // kind 1, number 44; code 0 as kind 0, number -1.
        n64_input_cfg_set(file.c_str(), 0, action, 0, code ? 1 : 0, code ? code : -1);
        binds_refresh_players(m);
        break;
    case family::nes:
        if (player > 4 || action < 0 || action > 7 || m->host.bindings_in_settings)
            return;
        // Only one binding is written here, so its text is set directly from the code without
        // rereading the player.
        nes_keybinds_set(file.c_str(), p, action, code);
        key_text(m->key_binding_text[p][action], code);
        break;
    case family::genesis:
        if (player > 2 || action < 0 || action >= GENESIS_ACTION_COUNT)
            return;
        genesis_key_set(file.c_str(), p, action, code);
        key_text(m->key_binding_text[p][action], code);
        break;
    default:
        break;
    }
}

// Sets one of the two keys of an action. Slots other than 0 and 1 are refused before a store is
// reached.
void family_set_keyboard_key(launcher_model *m, int player, int action, int slot, int32_t code)
{
    std::string file = family_file(m);
    if (slot < 0 || slot > 1)
        return;
    switch (family_of(m)) {
    case family::psx:
        if (action < 0 || action >= PSX_KEY_ACTIONS)
            return;
        psx_keybinds_set(file.c_str(), player - 1, action, slot, code);
        binds_refresh_player(m, player);
        break;
    case family::game_boy:
        // Only real scancodes fit this store, so the capture's mouse codes, 513 and up, are turned
        // away.
        if (player != 1 || action < 0 || action >= GB_ACTION_COUNT || code < 0 || code > 511)
            return;
        gb_key_set(file.c_str(), action, slot, code);
        // The whole player is read again because gb_key_set takes the key away from any other slot
        // that held it, and that text changes too.
        binds_refresh_player(m, 1);
        break;
    default:
        break;
    }
}

// Stores a pad input: type 1 is a button, type 2 an axis with a direction, and 0 clears the
// binding.
void family_set_pad_input(launcher_model *m, int player, int action, int type, int code, int direction)
{
    int p = player - 1;
    const char *guid = m->working_settings.Guid[p];
    std::string file = family_file(m), pads = pad_file(m);
    switch (family_of(m)) {
    case family::psx:
        // PS1 pad bindings are filed under the GUID in input.ini, so without a GUID or a path
        // there is no place to store them.
        if (!guid[0] || pads.empty() || action < 0 || action >= PSX_KEY_ACTIONS)
            return;
        psx_pad_binds_set_input(pads.c_str(), guid, action, type, code, direction);
        psx_pad_binds_note_device(pads.c_str(), guid, m->pad_names[p], -1);
        // The text is read back from the store, so the page shows what the profile now holds.
        psx_pad_binds_source_text(pads.c_str(), guid, action, m->pad_binding_text[p][action],
                                  sizeof m->pad_binding_text[p][action]);
        break;
    case family::n64: {
        if (!guid[0] || pads.empty() || action < 0 || action >= N64_INPUT_COUNT)
            return;
        // An N64 pad binding goes to two places: the pad's profile in input.ini and device 1 of
        // input.cfg. Both have to be written to stay in step.
        n64_pad_binds_set_input(pads.c_str(), guid, action, type, code, direction);
        n64_pad_binds_note_device(pads.c_str(), guid, m->pad_names[p], -1);
        // Translates the input type into the kind used by input.cfg: a button becomes 2, a
        // positive axis 3, a negative axis 4. Axis 1 with direction -1 is stored as kind 4, number
        // 1; a cleared input as kind 0, number -1.
        int kind = type == 1 ? 2 : type == 2 ? (direction < 0 ? 4 : 3) : 0;
        n64_input_cfg_set(file.c_str(), 1, action, 0, kind, kind ? code : -1);
        n64_pad_binds_reload(pads.c_str());
        n64_pad_binds_source_text(pads.c_str(), guid, action, m->pad_binding_text[p][action],
                                  sizeof m->pad_binding_text[p][action]);
        break;
    }
    case family::genesis:
        if (player > 2 || action < 0 || action >= GENESIS_ACTION_COUNT)
            return;
        // Types other than button and axis are stored as 0, unbound.
        genesis_pad_set(file.c_str(), p, action, type == 1 || type == 2 ? type : 0, code, direction);
        binding_pad_name(type, code, direction, m->pad_binding_text[p][action], sizeof m->pad_binding_text[p][action]);
        break;
    default:
        break;
    }
}

// Restores the defaults of one player. PS1 and N64 reset either the pad or the keyboard, depending
// on what the player uses, and not both at once.
void family_reset_player(launcher_model *m, int player)
{
    int p = player - 1;
    std::string file = family_file(m), pads = pad_file(m);
    const char *guid = m->working_settings.Guid[p];
    switch (family_of(m)) {
    case family::n64:
        if (gamepad_with_guid(m, p)) {
            if (!pads.empty())
                n64_pad_binds_reset_profile(pads.c_str(), guid);
            // Device 1 holds the pad entries and device 0 the keys. Neither belongs to a single
            // player, hence the refresh of all of them below.
            n64_input_cfg_reset_device(file.c_str(), 1);
        } else {
            n64_input_cfg_reset_device(file.c_str(), 0);
        }
        binds_refresh_players(m);
        break;
    case family::psx:
        // Here the GUID alone decides: with one the pad's profile is reset, without one the
        // player's keys.
        if (guid[0]) {
            if (!pads.empty())
                psx_pad_binds_reset_profile(pads.c_str(), guid);
        } else {
            psx_keybinds_reset_player(file.c_str(), p);
        }
        binds_refresh_player(m, player);
        break;
    case family::nes:
        if (player > 4 || m->host.bindings_in_settings)
            return;
        nes_keybinds_reset_player(file.c_str(), p);
        binds_refresh_player(m, player);
        break;
    case family::genesis:
        if (player > 2)
            return;
        genesis_player_reset(file.c_str(), p);
        binds_refresh_player(m, player);
        break;
    case family::game_boy:
        if (player != 1)
            return;
        gb_keys_reset(file.c_str());
        binds_refresh_player(m, 1);
        break;
    default:
        break;
    }
}

// Sets one of the two entries of an N64 input. The player must already be 1 to 8, since it indexes
// SourceP; binds_n64_set_input checks that.
void family_n64_set_input(launcher_model *m, int player, int input, int sub_entry, int kind, int value)
{
    if (family_of(m) != family::n64 || input < 0 || input >= N64_INPUT_COUNT || sub_entry < 0 || sub_entry > 1)
        return;
    // A key, kind 1, goes to device 0 whatever the player uses. Other kinds, clearing included, go
    // to device 1 when the player's source is a gamepad: kind 3 with source 2 gives device 1.
    int device = kind != 1 && m->working_settings.SourceP[player - 1] == 2 ? 1 : 0;
    n64_input_cfg_set(family_file(m).c_str(), device, input, sub_entry, kind, value);
    binds_refresh_players(m);
}

// The camera keys exist only for an NES that keeps its bindings in keybinds.ini. The model is used
// unchecked, so callers test it for null first.
bool nes_camera_family(const launcher_model *m) { return family_of(m) == family::nes && !m->host.bindings_in_settings; }

} // namespace binds_detail

extern "C" {

void binds_nes_key_names_refresh(launcher_model *model)
{
    if (!model || !nes_camera_family(model))
        return;
    std::string file = family_file(model);
    for (int i = 0; i < NES_CAMERA_KEYS; ++i)
        key_text(model->camera_key_text[i], nes_camera_key_get(file.c_str(), i));
}

void binds_nes_set_camera_key(launcher_model *model, int index, int32_t code)
{
    if (!model || !nes_camera_family(model) || index < 0 || index >= NES_CAMERA_KEYS)
        return;
    // Code 0 empties the key, which is what Backspace sends during a capture. Only the changed
    // text is renewed.
    nes_camera_key_set(family_file(model).c_str(), index, code);
    key_text(model->camera_key_text[index], code);
}

void binds_nes_reset_camera(launcher_model *model)
{
    if (!model || !nes_camera_family(model))
        return;
    nes_camera_keys_reset(family_file(model).c_str());
    // A reset can change every camera key, so all their texts are read again.
    binds_nes_key_names_refresh(model);
}

void binds_n64_set_input(launcher_model *model, int player, int input, int sub_entry, int kind, int value)
{
    if (model && player >= 1 && player <= 8)
        family_n64_set_input(model, player, input, sub_entry, kind, value);
}

} // extern "C"
