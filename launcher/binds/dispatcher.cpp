// The binds dispatcher: loads the console family's stores, fills the texts
// the controller pages show and routes every change to the family's store.
// The families whose files a sibling runtime shares go to families.cpp.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include "base/text/text.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace binds_detail;

namespace {

// Both paths are set by binds_load and read by the stores through the two accessors below. An
// empty config path falls back to config.ini there.
std::string g_config_path;
// May stay empty; family_file then picks the family's default file name.
std::string g_bindings_path;

// Page row -> keybinds.ini action.
const int kGbaRows[10] = {SNES_KEY_UP, SNES_KEY_DOWN, SNES_KEY_LEFT, SNES_KEY_RIGHT, SNES_KEY_A,
                          SNES_KEY_B,  SNES_KEY_L,    SNES_KEY_R,    SNES_KEY_START, SNES_KEY_SELECT};

bool is_gba(const launcher_model *m) { return m && m->console && std::strcmp(m->console->id, "gba") == 0; }

// Players are numbered 1 to 8 in the public calls, while the model's arrays are indexed with
// player - 1.
bool player_ok(int player) { return player >= 1 && player <= 8; }

void refresh_keyboard_texts(launcher_model *m, int player)
{
    int n = keyboard_action_count(m);
    // The texts are indexed by page row, the store by action, so each row is translated first. On
    // a GBA only rows 0 to 9 are filled.
    for (int a = 0; a < n; ++a)
        binding_key_name(snes_keybinds_get(player, keyboard_action_of_row(m, a)), m->key_binding_text[player - 1][a],
                         sizeof m->key_binding_text[player - 1][a]);
}

void refresh_snes_pad_texts(launcher_model *m, int player)
{
    char names[12][SNES_PAD_NAME_SIZE];
    // The pad map counts players from 0 and delivers all twelve names in one read; they are then
    // turned into labels one by one.
    snes_pad_map_read_ui(player - 1, names);
    for (int a = 0; a < 12; ++a)
        snes_pad_button_label(names[a], m->pad_binding_text[player - 1][a], sizeof m->pad_binding_text[player - 1][a]);
}

// keybinds.ini written after a change, or the page told it was not: the
// change then lives in the launcher only, and the game keeps its keys.
void save_keybinds(launcher_model *m)
{
    if (snes_keybinds_save())
        m->key_binding_status[0] = '\0';
    else
        not_saved_text(m->key_binding_status, sizeof m->key_binding_status, snes_keybinds_path(), "keys");
}

// config.ini [GamepadMap] written after a pad change, or the page told it
// was not; the player's texts then show what the file still holds.
void note_pad_map_written(launcher_model *m, bool written)
{
    if (written)
        m->pad_binding_status[0] = '\0';
    else
        not_saved_text(m->pad_binding_status, sizeof m->pad_binding_status, binds_config_path(), "buttons");
}

} // namespace

namespace binds_detail {

// Shared by the key and the pad status. With what as "keys" the sentence ends in "The game keeps
// its old keys."; snprintf cuts it when out is too small.
void not_saved_text(char *out, size_t size, const char *path, const char *what)
{
    std::snprintf(out, size, "Not saved: %s cannot be written (%s). The game keeps its old %s.", path,
                  file_last_problem(), what);
    text_mask_controls(out, 0);
}

// The order is that of the page rows. The GBA table has no X and Y, so its later rows shift: L is
// row 8 here and row 6 there.
const int kSnesRows[12] = {SNES_KEY_UP, SNES_KEY_DOWN, SNES_KEY_LEFT, SNES_KEY_RIGHT, SNES_KEY_A,     SNES_KEY_B,
                           SNES_KEY_X,  SNES_KEY_Y,    SNES_KEY_L,    SNES_KEY_R,     SNES_KEY_START, SNES_KEY_SELECT};

// Picks the store by console id. A missing model, console or id counts as snes, while an unknown
// id, and gba with it, falls to keybinds: the same keyboard store as the SNES but without a pad
// map.
family family_of(const launcher_model *m)
{
    const char *id = m && m->console && m->console->id ? m->console->id : "snes";
    if (std::strcmp(id, "snes") == 0)
        return family::snes;
    if (std::strcmp(id, "psx") == 0)
        return family::psx;
    if (std::strcmp(id, "n64") == 0)
        return family::n64;
    if (std::strcmp(id, "nes") == 0)
        return family::nes;
    if (std::strcmp(id, "genesis") == 0)
        return family::genesis;
    if (std::strcmp(id, "gb") == 0 || std::strcmp(id, "gbc") == 0)
        return family::game_boy;
    return family::keybinds;
}

int keyboard_action_count(const launcher_model *m) { return is_gba(m) ? 10 : 12; }

int keyboard_action_of_row(const launcher_model *m, int row)
{
    // The row is checked against the console's own count, so row 10 is Start on the SNES and -1 on
    // a GBA. Callers have to test for -1.
    if (row < 0 || row >= keyboard_action_count(m))
        return -1;
    return is_gba(m) ? kGbaRows[row] : kSnesRows[row];
}

} // namespace binds_detail

extern "C" {

const char *binds_config_path(void) { return g_config_path.empty() ? "config.ini" : g_config_path.c_str(); }

// The pointer belongs to the global string and holds only until the next binds_load.
const char *binds_bindings_path(void) { return g_bindings_path.c_str(); }

// Call this before the other functions: it sets the paths, loads the family's store and then fills
// the model's texts from it. The paths are kept even when there is no model.
void binds_load(launcher_model *model, const char *config_path, const char *bindings_path)
{
    g_config_path = config_path ? config_path : "";
    g_bindings_path = bindings_path ? bindings_path : "";
    if (!model)
        return;
    model->key_binding_status[0] = '\0';
    model->pad_binding_status[0] = '\0';
    // Has to be cleared before family_load, which sets it again only for an NES whose options live
    // in keybinds.ini. Otherwise the writer would survive a change of console.
    model->zapper_store = nullptr;
    switch (family_of(model)) {
    case family::snes:
    case family::keybinds:
        snes_keybinds_open(g_bindings_path.c_str());
        break;
    case family::psx:      // keybinds.ini of the PS1 and input.ini beside it
    case family::n64:      // input.cfg and input.ini beside it
    case family::nes:      // the NES keybinds.ini and its Zapper options
    case family::genesis:  // settings.ini
    case family::game_boy: // runtime_prefs.ini
        family_load(model);
        break;
    }
    // The refreshes read the stores, so they must follow the loading above.
    binds_refresh_players(model);
    binds_nes_key_names_refresh(model);
    binds_hotkeys_load(model);
}

void binds_refresh_player(launcher_model *model, int player)
{
    if (!model || !player_ok(player))
        return;
    switch (family_of(model)) {
    case family::snes:
        refresh_keyboard_texts(model, player);
        refresh_snes_pad_texts(model, player);
        break;
    // This family has no pad map, so its pad texts are left untouched.
    case family::keybinds:
        refresh_keyboard_texts(model, player);
        break;
    case family::psx:
    case family::n64:
    case family::nes:
    case family::genesis:
    case family::game_boy:
        family_refresh(model, player);
        break;
    }
}

void binds_refresh_players(launcher_model *model)
{
    // Runs over all eight players; families with fewer players skip the surplus in family_refresh.
    for (int p = 1; p <= 8; ++p)
        binds_refresh_player(model, p);
}

// Binds one key, with code 0 for none. Here action is the page row, which the snes and keybinds
// families translate into a store action while the text stays indexed by row.
void binds_set_key(launcher_model *model, int player, int action, int32_t code)
{
    if (!model || !player_ok(player))
        return;
    switch (family_of(model)) {
    case family::snes:
    case family::keybinds: {
        int slot = keyboard_action_of_row(model, action);
        if (slot < 0)
            return;
        // The store changes first and is then saved. If saving fails the new key still shows, and
        // the status text says that the game does not have it.
        snes_keybinds_set(player, slot, code);
        save_keybinds(model);
        binding_key_name(code, model->key_binding_text[player - 1][action],
                         sizeof model->key_binding_text[player - 1][action]);
        break;
    }
    case family::psx:
    case family::game_boy:
        // These stores keep two keys per action; a call without a slot changes the first.
        binds_set_keyboard_key(model, player, action, 0, code);
        break;
    case family::n64:
    case family::nes:
    case family::genesis:
        family_set_key(model, player, action, code);
        break;
    }
}

void binds_set_keyboard_key(launcher_model *model, int player, int action, int slot, int32_t code)
{
    // Families without two-slot stores ignore the call inside family_set_keyboard_key.
    if (model && player_ok(player))
        family_set_keyboard_key(model, player, action, slot, code); // two-slot stores: PS1 and Game Boy
}

void binds_set_pad_input(launcher_model *model, int player, int action, int type, int code, int direction)
{
    if (!model || !player_ok(player))
        return;
    switch (family_of(model)) {
    case family::snes:
        // The result has three cases: 0 leaves the status as it is, a positive value clears it, a
        // negative one shows the "Not saved" text.
        if (const int written = snes_pad_map_set_input(model, player - 1, action, type, code, direction))
            note_pad_map_written(model, written > 0);
        break;
    case family::psx:
    case family::n64:
    case family::genesis:
        family_set_pad_input(model, player, action, type, code, direction);
        break;
    // These families take no pad change through this call, so it ends without effect.
    case family::keybinds:
    case family::nes:
    case family::game_boy:
        break;
    }
}

void binds_reset_player(launcher_model *model, int player)
{
    if (!model || !player_ok(player))
        return;
    switch (family_of(model)) {
    case family::snes:
        // Pad buttons and keys are stored separately. The SNES resets its pad map here and then
        // falls through to reset the keys as well; the refresh below rereads both. Each part has
        // its own status text, so one failure does not hide the other.
        note_pad_map_written(model, snes_pad_map_reset(player - 1) != 0);
        [[fallthrough]];
    case family::keybinds:
        snes_keybinds_reset_player(player);
        save_keybinds(model);
        binds_refresh_player(model, player);
        break;
    case family::psx:
    case family::n64:
    case family::nes:
    case family::genesis:
    case family::game_boy:
        family_reset_player(model, player);
        break;
    }
}

} // extern "C"
