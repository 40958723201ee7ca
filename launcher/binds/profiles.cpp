// Gamepad profiles per physical pad and the assignment of attached pads to
// players. SNES profiles are [Controller.<guid>] sections of config.ini; the
// PS1 and N64 profiles live in input.ini beside the family's own file.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include "launcher/window/window.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace binds_detail;

namespace {

// The player's profile section, or empty when the player has no pad GUID
// that may name one.
std::string profile_section(const launcher_model *m, int player)
{
    // Player counts from 1 here while Guid counts from 0, so player 8 reads Guid[7]. The SNES
    // save, load, delete and rename functions treat an empty result as nothing to do, so their
    // null, range and family checks all live here.
    if (!m || player < 1 || player > 8 || family_of(m) != family::snes)
        return std::string();
    const char *guid = m->working_settings.Guid[player - 1];
    if (!binds_guid_valid(guid))
        return std::string();
    return std::string("Controller.") + guid;
}

void set(const std::string &section, const char *key, const char *value)
{
    ini_set_key(binds_config_path(), section.c_str(), key, value);
}

// Takes a 0-based p, unlike the 1-based player of most public functions, and does no range check:
// callers must keep p within 0 to 7. Source 2 is a gamepad; delete_pad_profile uses source 1 for
// the keyboard.
bool gamepad_player(const launcher_model *m, int p) { return m->working_settings.SourceP[p] == 2; }

// Another gamepad player than p holds the pad (by its stored number).
bool pad_held_by_other(const launcher_model *m, int p, int players, uint32_t id)
{
    // gamepad_index holds the pad's id plus one so that 0 can mean no pad: the pad with id 0 is
    // stored as 1. Player p is skipped, or a player would be shut out of the pad already in hand.
    for (int q = 0; q < players; ++q)
        if (q != p && gamepad_player(m, q) && m->working_settings.gamepad_index[q] == (int32_t)id + 1)
            return true;
    return false;
}

// "Gamepad" counts as no name, since it tells the player nothing about which pad is meant. The
// comparison is exact, so "gamepad" or "Gamepad 2" passes.
bool usable_name(const char *name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

// input.ini of the PS1 family, beside the recorded keybinds.ini.
std::string psx_pad_path()
{
    // Serves the functions that get no model and so cannot call pad_file. An empty result means no
    // path could be built, and callers then report no profiles.
    const char *given = binds_bindings_path();
    char out[1024];
    return pad_binds_ini_beside(given && *given ? given : "keybinds.ini", out, sizeof out) ? out : "";
}

// The name a psx gamepad player shows when its pad's own name says
// nothing: the stored profile's, else one made from the GUID.
void name_from_store(launcher_model *m, int p)
{
    const char *guid = m->working_settings.Guid[p];
    if (!gamepad_player(m, p) || !guid[0] || usable_name(m->pad_names[p]))
        return;
    std::string path = pad_file(m);
    // Starts empty so that, without a path, the name fails usable_name below and the generated one
    // is shown.
    char name[64] = "";
    if (!path.empty())
        psx_pad_binds_profile_name(path.c_str(), guid, name, sizeof name);
    if (usable_name(name))
        copy_cut(m->pad_names[p], name);
    else
        binds_generated_pad_name(guid, m->pad_names[p], sizeof m->pad_names[p]);
}

// Compares GUIDs, not pad numbers, so two attached pads with the same GUID count as one here.
// pad_held_by_other is the test that tells them apart.
bool guid_held_by_other(const launcher_model *m, int p, int players, const char *guid)
{
    for (int q = 0; q < players; ++q)
        if (q != p && gamepad_player(m, q) && std::strcmp(m->working_settings.Guid[q], guid) == 0)
            return true;
    return false;
}

// Works in two passes with a 0-based p. The first gives a pad, or a stored profile, to gamepad
// players that have no GUID. The second runs only with name_players and brings every active
// gamepad player's name and pad number in line with the attached pads. binds_save passes false, so
// saving leaves out that second pass.
void assign_psx_pads(launcher_model *m, const gamepad_info *pads, int count, bool name_players)
{
    if (!pads || count < 0)
        count = 0;
    launcher_settings &s = m->working_settings;
    int players = clamp(model_input_player_count(m), 1, 8);
    std::string path = pad_file(m);
    for (int p = 0; p < players; ++p) {
        // A player who already has a GUID keeps it, even if that pad is not attached now; this
        // pass only fills blanks.
        if (!gamepad_player(m, p) || s.Guid[p][0])
            continue;
        int pick = -1;
        // First choice: the first pad whose GUID no other gamepad player has. The pick < 0 in the
        // loop condition stops the search at the first match.
        for (int i = 0; i < count && pick < 0; ++i)
            if (pads[i].guid[0] && !guid_held_by_other(m, p, players, pads[i].guid))
                pick = i;
        // Second choice: the first pad with a GUID, even one another player has. With one attached
        // pad and two gamepad players lacking a GUID, both get that pad.
        for (int i = 0; i < count && pick < 0; ++i)
            if (pads[i].guid[0])
                pick = i;
        if (pick >= 0) {
            model_set_input_source(m, p, 2, (int)pads[pick].id, pads[pick].name, pads[pick].guid);
            continue;
        }
        // Stored profiles stand in only when no pad is attached at all. If pads are attached but
        // none has a GUID, the player is left as is.
        if (count > 0 || path.empty())
            continue;
        char id[40], shown[64];
        // Walks the stored profiles until the index runs past the last one, and takes the first
        // whose GUID no other gamepad player has. Only the GUID is wanted here, hence the null
        // name buffer.
        for (int i = 0; psx_pad_binds_profile_at(path.c_str(), i, id, sizeof id, nullptr, 0); ++i) {
            if (guid_held_by_other(m, p, players, id))
                continue;
            char stored[64];
            psx_pad_binds_profile_name(path.c_str(), id, stored, sizeof stored);
            if (usable_name(stored))
                copy_cut(shown, stored);
            else
                binds_generated_pad_name(id, shown, sizeof shown);
            model_set_input_source(m, p, 2, 0, shown, id);
            // The id 0 passed above could also be a real pad, whose stored number would be 1. Zero
            // here says that the player has a profile but no attached pad.
            s.gamepad_index[p] = 0;
            break;
        }
    }
    if (!name_players)
        return;
    // Runs after the first pass so that players who have just received a GUID are named as well.
    for (int p = 0; p < players; ++p) {
        if (!gamepad_player(m, p) || !s.Guid[p][0])
            continue;
        const gamepad_info *attached = nullptr;
        // Matches by GUID, and the first match wins, so players sharing a GUID also share the pad
        // number.
        for (int i = 0; i < count && !attached; ++i)
            if (std::strcmp(pads[i].guid, s.Guid[p]) == 0)
                attached = &pads[i];
        char stored[64] = "";
        if (!path.empty())
            psx_pad_binds_profile_name(path.c_str(), s.Guid[p], stored, sizeof stored);
        if (attached) {
            m->pad_instance[p] = (int32_t)attached->id;
            s.gamepad_index[p] = (int32_t)attached->id + 1;
            // The stored name goes before the pad's own. If neither is usable, the name already in
            // the model stays.
            if (usable_name(stored)) {
                copy_cut(m->pad_names[p], stored);
            } else if (usable_name(attached->name)) {
                // At this point stored is either empty or exactly "Gamepad". The empty case writes
                // nothing to the file, and neither does a name marked as custom.
                copy_cut(m->pad_names[p], attached->name);
                // A stored "Gamepad" learns the pad's own name.
                if (stored[0] && std::strcmp(stored, attached->name) != 0 &&
                    !psx_pad_binds_profile_name_custom(path.c_str(), s.Guid[p]))
                    psx_pad_binds_note_device(path.c_str(), s.Guid[p], attached->name, -1);
            }
        } else {
            // With the pad away, the order is the stored name, then the name already shown, then
            // one made from the GUID.
            if (usable_name(stored))
                copy_cut(m->pad_names[p], stored);
            else if (!usable_name(m->pad_names[p]))
                binds_generated_pad_name(s.Guid[p], m->pad_names[p], sizeof m->pad_names[p]);
            m->pad_instance[p] = 0;
            s.gamepad_index[p] = 0;
        }
    }
}

// Here p is 0-based and unchecked; the callers make sure of the range. Without a GUID or a path
// nothing is written.
void save_pad_profile(launcher_model *m, const pad_binds_format *format, int p)
{
    const char *guid = m->working_settings.Guid[p];
    std::string path = pad_file(m);
    if (!guid[0] || path.empty())
        return;
    char name[64];
    // The name written is never blank or plain "Gamepad" when taken from the model; otherwise the
    // generated one goes in.
    if (usable_name(m->pad_names[p]))
        copy_cut(name, m->pad_names[p]);
    else
        binds_generated_pad_name(guid, name, sizeof name);
    // The custom mark is read from the file first and handed on with the save, so that the writer
    // knows whether the player chose the name. A deadzone of 130 is saved as 100.
    pad_binds_save_profile(format, path.c_str(), guid, name, pad_binds_profile_name_custom(format, path.c_str(), guid),
                           clamp(m->working_settings.Deadzone[p], 0, 100));
}

void delete_pad_profile(launcher_model *m, const pad_binds_format *format, int player)
{
    if (player < 1 || player > 8)
        return;
    // This must be a copy, not a pointer into the model. The loop below passes an empty GUID for
    // each player on this pad, the given one included, and later comparisons still need the old
    // value.
    std::string guid = m->working_settings.Guid[player - 1];
    std::string path = pad_file(m);
    if (guid.empty() || path.empty())
        return;
    pad_binds_delete_profile(format, path.c_str(), guid.c_str());
    // Players on the deleted pad go back to the keyboard.
    for (int p = 0; p < 8; ++p)
        if (guid == m->working_settings.Guid[p])
            model_set_input_source(m, p, 1, 0, "", "");
    // Several players may have had the same GUID, so all of them are refreshed, not just the one
    // given.
    binds_refresh_players(m);
}

void rename_pad_profile(launcher_model *m, const pad_binds_format *format, int player, const char *name)
{
    // A name with a line break would become lines of input.ini.
    if (player < 1 || player > 8 || !name || !*name || std::strpbrk(name, "\r\n"))
        return;
    const char *guid = m->working_settings.Guid[player - 1];
    std::string path = pad_file(m);
    if (!guid[0] || path.empty())
        return;
    pad_binds_rename_profile(format, path.c_str(), guid, name);
    text_copy_utf8(m->pad_names[player - 1], sizeof m->pad_names[player - 1], name);
}

} // namespace

extern "C" {

void binds_snes_save_profile(launcher_model *model, int player)
{
    std::string section = profile_section(model, player);
    if (section.empty())
        return;
    // Twelve names, read from the player's current map, are joined in order with ", " to form the
    // Controls value.
    char names[12][SNES_PAD_NAME_SIZE];
    snes_pad_map_read(player - 1, names);
    std::string controls;
    for (int i = 0; i < 12; ++i) {
        if (i)
            controls += ", ";
        controls += names[i];
    }
    // 767 characters plus the terminator fill the 768-byte buffer into which
    // binds_snes_profile_to_player reads this value back.
    if (controls.size() > 767)
        controls.resize(767);
    set(section, "Controls", controls.c_str());
    set(section, "Deadzone", std::to_string(clamp(model->working_settings.Deadzone[player - 1], 0, 100)).c_str());
    // An empty name, or one with a line break, leaves the stored Name as it is while the controls
    // and deadzone are still saved.
    const char *name = model->pad_names[player - 1];
    if (*name && !std::strpbrk(name, "\r\n"))
        set(section, "Name", name);
}

void binds_snes_profile_to_player(launcher_model *model, int player)
{
    std::string section = profile_section(model, player);
    if (section.empty())
        return;
    const char *guid = model->working_settings.Guid[player - 1];
    // One buffer serves all three reads, so each value must be used before the next call.
    char value[768];
    // Copies the profile's controls into the player's own GamepadMap key. A profile without
    // Controls leaves the player's current map alone.
    if (snes_controller_profile_get(guid, "Controls", value, sizeof value))
        ini_set_key(binds_config_path(), "GamepadMap", snes_pad_controls_key(player - 1), value);
    // 10 applies when the profile has no deadzone. A stored 250 becomes 100, and text that is no
    // number becomes 0 through atoi.
    int deadzone = 10;
    if (snes_controller_profile_get(guid, "Deadzone", value, sizeof value))
        deadzone = clamp(std::atoi(value), 0, 100);
    model->working_settings.Deadzone[player - 1] = deadzone;
    if (snes_controller_profile_get(guid, "Name", value, sizeof value))
        copy_cut(model->pad_names[player - 1], value);
    // Comes last, once the map, deadzone and name are all in place.
    binds_refresh_player(model, player);
}

// Clears the profile key by key. The players' sources and GUIDs stay as they are, unlike in
// delete_pad_profile, which sends them back to the keyboard.
void binds_snes_delete_profile(launcher_model *model, int player)
{
    std::string section = profile_section(model, player);
    if (section.empty())
        return;
    set(section, "Controls", "");
    set(section, "Name", "");
    set(section, "Deadzone", "");
    set(section, "NameCustom", "0");
}

void binds_snes_rename_profile(launcher_model *model, int player, const char *name)
{
    std::string section = profile_section(model, player);
    // A name with a line break could pose as a line or a section; a "]"
    // inside the value cannot (a header starts its line).
    if (section.empty() || !name || !*name || std::strpbrk(name, "\r\n"))
        return;
    set(section, "Name", name);
    set(section, "NameCustom", "1");
    copy_cut(model->pad_names[player - 1], name);
}

// Three passes whose order matters: give pads to players without a GUID, find the pads of players
// whose number no longer matches an attached one, then set the names from the result.
void binds_snes_assign_pads(launcher_model *model, const gamepad_info *pads, int count)
{
    if (!model || family_of(model) != family::snes)
        return;
    if (!pads || count < 0)
        count = 0;
    launcher_settings &s = model->working_settings;
    int players = clamp(model_input_player_count(model), 1, 8);

    for (int p = 0; p < players; ++p) {
        if (!gamepad_player(model, p) || s.Guid[p][0])
            continue;
        for (int i = 0; i < count; ++i) {
            // There is no second choice as in assign_psx_pads: if every pad is held by others, the
            // player stays without one.
            if (!pads[i].guid[0] || pad_held_by_other(model, p, players, pads[i].id))
                continue;
            model_set_input_source(model, p, 2, (int)pads[i].id, pads[i].name, pads[i].guid);
            binds_snes_profile_to_player(model, p + 1);
            break;
        }
    }

    for (int p = 0; p < players; ++p) {
        if (!gamepad_player(model, p) || !s.Guid[p][0])
            continue;
        bool attached = false;
        // Tests the stored number, not the GUID, so a player keeps the very pad in use when two
        // pads share a GUID.
        for (int i = 0; i < count && !attached; ++i)
            attached = s.gamepad_index[p] > 0 && (int32_t)pads[i].id + 1 == s.gamepad_index[p];
        if (attached)
            continue;
        // Cleared before the search, so that a player whose pad is gone ends with number 0 but
        // keeps the GUID, and with it the profile.
        s.gamepad_index[p] = 0;
        model->pad_instance[p] = 0;
        for (int i = 0; i < count; ++i) {
            // Skipping held pads shares out twins. With ids 3 and 5 under one GUID, if player 0
            // has number 4 (id 3), player 1 passes over id 3 and gets id 5, stored as 6.
            if (std::strcmp(pads[i].guid, s.Guid[p]) != 0 || pad_held_by_other(model, p, players, pads[i].id))
                continue;
            s.gamepad_index[p] = (int32_t)pads[i].id + 1;
            model->pad_instance[p] = (int32_t)pads[i].id;
            break;
        }
    }

    for (int p = 0; p < players; ++p) {
        if (!gamepad_player(model, p) || !s.Guid[p][0])
            continue;
        char name[64];
        // The profile's name comes first, then that of an attached pad with this GUID; with
        // neither, the shown name becomes empty.
        if (!snes_controller_profile_get(s.Guid[p], "Name", name, sizeof name)) {
            name[0] = '\0';
            for (int i = 0; i < count; ++i)
                if (std::strcmp(pads[i].guid, s.Guid[p]) == 0) {
                    copy_cut(name, pads[i].name);
                    break;
                }
        }
        copy_cut(model->pad_names[p], name);
        // Number 4 gives instance 3. Both pad 0 and no pad give instance 0, so only gamepad_index
        // tells them apart.
        model->pad_instance[p] = s.gamepad_index[p] > 0 ? s.gamepad_index[p] - 1 : 0;
    }
}

void binds_psx_assign_pads(launcher_model *model, const gamepad_info *pads, int count)
{
    if (!model || family_of(model) != family::psx)
        return;
    assign_psx_pads(model, pads, count, true);
}

void binds_save(launcher_model *model, const gamepad_info *pads, int count)
{
    if (!model || family_of(model) != family::psx)
        return;
    // Must come before the loop, which saves only players with a GUID; this gives one to active
    // gamepad players who lack it, where a pad or profile can be found.
    assign_psx_pads(model, pads, count, false);
    for (int p = 0; p < 8; ++p)
        if (gamepad_player(model, p) && model->working_settings.Guid[p][0])
            save_pad_profile(model, &psx_pad_binds, p);
}

void binds_psx_save_profile(launcher_model *model, int player)
{
    if (model && family_of(model) == family::psx && player >= 1 && player <= 8)
        save_pad_profile(model, &psx_pad_binds, player - 1);
}

void binds_psx_delete_profile(launcher_model *model, int player)
{
    if (model && family_of(model) == family::psx)
        delete_pad_profile(model, &psx_pad_binds, player);
}

void binds_psx_rename_profile(launcher_model *model, int player, const char *name)
{
    if (model && family_of(model) == family::psx)
        rename_pad_profile(model, &psx_pad_binds, player, name);
}

void binds_psx_save_keyboard(launcher_model *model, int player)
{
    if (!model || family_of(model) != family::psx || player < 1 || player > 8)
        return;
    // Writes the tables of every keyboard player, not just this one; player only selects whom to
    // refresh.
    psx_keybinds_save(family_file(model).c_str());
    binds_refresh_player(model, player);
}

void binds_psx_pad_name_refresh(launcher_model *model, int player_index)
{
    if (!model || family_of(model) != family::psx)
        return;
    // The index is 0-based and is clamped, not refused: -1 becomes 0 and 9 becomes 7. The refresh
    // below takes a 1-based player, hence p + 1.
    int p = clamp(player_index, 0, 7);
    std::string path = pad_file(model);
    const char *guid = model->working_settings.Guid[p];
    if (!gamepad_player(model, p) || !guid[0] || path.empty())
        return;
    char name[64];
    psx_pad_binds_profile_name(path.c_str(), guid, name, sizeof name);
    if (usable_name(name))
        copy_cut(model->pad_names[p], name);
    // The deadzone is taken from the file even when the stored name was not usable.
    model->working_settings.Deadzone[p] = psx_pad_binds_profile_deadzone(path.c_str(), guid);
    binds_refresh_player(model, p + 1);
}

void binds_psx_pad_names_refresh(launcher_model *model)
{
    if (!model || family_of(model) != family::psx)
        return;
    for (int p = 0; p < 8; ++p)
        name_from_store(model, p);
}

int binds_psx_profile_count(void)
{
    std::string path = psx_pad_path();
    return path.empty() ? 0 : psx_pad_binds_profile_count(path.c_str());
}

int binds_psx_profile_at(int index, char *guid, size_t guid_size, char *name, size_t name_size)
{
    // Both outputs are emptied first, so a caller finds empty strings when there is no path.
    if (guid && guid_size)
        guid[0] = '\0';
    if (name && name_size)
        name[0] = '\0';
    std::string path = psx_pad_path();
    return path.empty() ? 0 : psx_pad_binds_profile_at(path.c_str(), index, guid, guid_size, name, name_size);
}

// Returns 1 only for a stored profile whose name is marked custom. A profile without that mark
// gives 0, the same as no profile.
int binds_psx_profile_find(const char *guid)
{
    std::string path = psx_pad_path();
    if (!guid || !*guid || path.empty())
        return 0;
    char id[40];
    // The match ignores case, and the mark is then looked up with the GUID as the file spells it.
    for (int i = 0; psx_pad_binds_profile_at(path.c_str(), i, id, sizeof id, nullptr, 0); ++i)
        if (text_equal_nocase(id, guid))
            return psx_pad_binds_profile_name_custom(path.c_str(), id) ? 1 : 0;
    return 0;
}

void binds_n64_save_profile(launcher_model *model, int player)
{
    if (model && family_of(model) == family::n64 && player >= 1 && player <= 8)
        save_pad_profile(model, &n64_pad_binds, player - 1);
}

void binds_n64_delete_profile(launcher_model *model, int player)
{
    if (model && family_of(model) == family::n64)
        delete_pad_profile(model, &n64_pad_binds, player);
}

void binds_n64_rename_profile(launcher_model *model, int player, const char *name)
{
    if (model && family_of(model) == family::n64)
        rename_pad_profile(model, &n64_pad_binds, player, name);
}

} // extern "C"
