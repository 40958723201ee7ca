// Gamepad profiles per physical pad and the assignment of attached pads to
// players. SNES profiles are [Controller.<guid>] sections of config.ini; the
// PS1 and N64 profiles live in input.ini, whose store is not in this build.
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

bool gamepad_player(const launcher_model *m, int p) { return m->working_settings.SourceP[p] == 2; }

// Another gamepad player than p holds the pad (by its stored number).
bool pad_held_by_other(const launcher_model *m, int p, int players, uint32_t id)
{
    for (int q = 0; q < players; ++q)
        if (q != p && gamepad_player(m, q) && m->working_settings.gamepad_index[q] == (int32_t)id + 1)
            return true;
    return false;
}

} // namespace

extern "C" {

void binds_snes_save_profile(launcher_model *model, int player)
{
    std::string section = profile_section(model, player);
    if (section.empty())
        return;
    char names[12][SNES_PAD_NAME_SIZE];
    snes_pad_map_read(player - 1, names);
    std::string controls;
    for (int i = 0; i < 12; ++i) {
        if (i)
            controls += ", ";
        controls += names[i];
    }
    if (controls.size() > 767)
        controls.resize(767);
    set(section, "Controls", controls.c_str());
    set(section, "Deadzone", std::to_string(clamp(model->working_settings.Deadzone[player - 1], 0, 100)).c_str());
    const char *name = model->pad_names[player - 1];
    if (*name && !std::strchr(name, ']'))
        set(section, "Name", name);
}

void binds_snes_profile_to_player(launcher_model *model, int player)
{
    std::string section = profile_section(model, player);
    if (section.empty())
        return;
    const char *guid = model->working_settings.Guid[player - 1];
    char value[768];
    if (snes_controller_profile_get(guid, "Controls", value, sizeof value))
        ini_set_key(binds_config_path(), "GamepadMap", snes_pad_controls_key(player - 1), value);
    int deadzone = 10;
    if (snes_controller_profile_get(guid, "Deadzone", value, sizeof value))
        deadzone = clamp(std::atoi(value), 0, 100);
    model->working_settings.Deadzone[player - 1] = deadzone;
    if (snes_controller_profile_get(guid, "Name", value, sizeof value))
        copy_cut(model->pad_names[player - 1], value);
    binds_refresh_player(model, player);
}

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
    // A name with a line break or a ']' could pose as a line or a section.
    if (section.empty() || !name || !*name || std::strpbrk(name, "\r\n]"))
        return;
    set(section, "Name", name);
    set(section, "NameCustom", "1");
    copy_cut(model->pad_names[player - 1], name);
}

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
        for (int i = 0; i < count && !attached; ++i)
            attached = s.gamepad_index[p] > 0 && (int32_t)pads[i].id + 1 == s.gamepad_index[p];
        if (attached)
            continue;
        s.gamepad_index[p] = 0;
        model->pad_instance[p] = 0;
        for (int i = 0; i < count; ++i) {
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
        if (!snes_controller_profile_get(s.Guid[p], "Name", name, sizeof name)) {
            name[0] = '\0';
            for (int i = 0; i < count; ++i)
                if (std::strcmp(pads[i].guid, s.Guid[p]) == 0) {
                    copy_cut(name, pads[i].name);
                    break;
                }
        }
        copy_cut(model->pad_names[p], name);
        model->pad_instance[p] = s.gamepad_index[p] > 0 ? s.gamepad_index[p] - 1 : 0;
    }
}

void binds_psx_assign_pads(launcher_model *model, const gamepad_info *pads, int count)
{
    (void)model, (void)pads, (void)count;
}

void binds_save(launcher_model *model, const gamepad_info *pads, int count)
{
    (void)model, (void)pads, (void)count; // only the PS1 family saves its pads here
}

void binds_psx_save_profile(launcher_model *model, int player) { (void)model, (void)player; }
void binds_psx_delete_profile(launcher_model *model, int player) { (void)model, (void)player; }
void binds_psx_rename_profile(launcher_model *model, int player, const char *name)
{
    (void)model, (void)player, (void)name;
}
void binds_psx_save_keyboard(launcher_model *model, int player) { (void)model, (void)player; }
void binds_psx_pad_name_refresh(launcher_model *model, int player_index) { (void)model, (void)player_index; }
void binds_psx_pad_names_refresh(launcher_model *model) { (void)model; }
int binds_psx_profile_count(void) { return 0; }
int binds_psx_profile_at(int index, char *guid, size_t guid_size, char *name, size_t name_size)
{
    (void)index;
    if (guid && guid_size)
        guid[0] = '\0';
    if (name && name_size)
        name[0] = '\0';
    return 0;
}
int binds_psx_profile_find(const char *guid)
{
    (void)guid;
    return 0;
}
void binds_n64_save_profile(launcher_model *model, int player) { (void)model, (void)player; }
void binds_n64_delete_profile(launcher_model *model, int player) { (void)model, (void)player; }
void binds_n64_rename_profile(launcher_model *model, int player, const char *name)
{
    (void)model, (void)player, (void)name;
}

} // extern "C"
