// Console profiles: the launcher is shared by sibling hosts, so one table
// says what each console family offers. The first family with an alias equal
// to the name (ASCII letters without case, whole text) wins.
#include "launcher/bridge/bridge.h"

#include "base/text/text.h"

namespace {

// Turns a console name into launcher settings: the name is compared with each row's aliases in
// table order, and the first matching row supplies the label, family and content noun before its
// function adjusts the option flags. Those functions write just the fields they name, so other
// fields keep what the caller put there; a config filled by nes and then by psx would still have
// hd_textures_offered at 1. Several alias lists also serve the console_name_is_* tests, so a
// spelling added there changes both the lookup and the test.
const char *const kPsx[] = {"psx", "ps1", "playstation", nullptr};
const char *const kSnes[] = {"snes", "sfc", "supernintendo", nullptr};
const char *const kGba[] = {"gba", "gameboyadvance", nullptr};
const char *const kN64[] = {"n64", "nintendo64", nullptr};
const char *const kNes[] = {"nes", "famicom", "nintendoentertainmentsystem", nullptr};
const char *const kGenesis[] = {"genesis", "megadrive", "md", "segagenesis", nullptr};
const char *const kGbc[] = {"gbc", "gameboycolor", "cgb", nullptr};
const char *const kGb[] = {"gb", "gameboy", "dmg", nullptr};
const char *const kNds[] = {"nds", "nintendods", "ds", nullptr};
const char *const kSmsGg[] = {"smsgg", "sms", "gg", nullptr};
const char *const kVb[] = {"vb", "virtualboy", nullptr};

// The number of names must agree with assist_action_count, which nds sets to 2.
const char *const kStylusActions[] = {"Virtual Stylus", "Virtual Stylus Tap"};
// A keyboard scancode and binding codes (axis 4 positive, button 0).
const int32_t kStylusKeys[8] = {43, 0};
// Two entries are given and the other six are zero. The config receives the array's address, so
// the array must keep its static lifetime.
const int32_t kStylusPadCodes[8] = {109, 1};

// The zeros count as much as the ones: they clear a value the caller may have set beforehand,
// which a field left out would keep.
void psx(launcher_host_config *h)
{
    h->multitap_offered = 1;
    h->multitap_analog_offered = 1;
    h->profile_aux_flag = 0;
    h->display_aspect_mode = 0;
    h->window_size_offered = 1;
    h->renderer_choice_offered = 1;
    h->resolutions_offered = 0;
    h->antialiasing_offered = 0;
    h->texture_filtering_offered = 0;
    h->screen_model_offered = 0;
    h->frame_interpolation_offered = 0;
    h->spu_quality_offered = 0;
    h->skip_fmvs_offered = 0;
    h->fmv_filter_offered = 0;
    h->scanlines_offered = 0;
    h->uses_bios = 1;
    h->shared_deadzone = 1;
    h->rewind_offered = 0;
    h->hide_linear_filtering = 1;
    h->hide_frame_generation = 1;
    h->vsync_offered = 1;
}

void snes(launcher_host_config *h) { h->profile_aux_flag = 1; }

void gba(launcher_host_config *h)
{
    h->max_players = 1;
    h->screen_model_offered = 1;
    h->uses_bios = 1;
}

void n64(launcher_host_config *h)
{
    h->renderer_choice_offered = 1;
    h->resolutions_offered = 1;
    h->antialiasing_offered = 1;
}

void nes(launcher_host_config *h)
{
    h->integer_scaling_offered = 1;
    h->hd_textures_offered = 1;
    h->renderer_choice_offered = 1;
}

void genesis(launcher_host_config *h)
{
    h->multitap_offered = 1;
    h->multitap_analog_offered = 1;
    h->profile_aux_flag = 1;
}

// Serves both the Game Boy and Game Boy Color rows, so a change here reaches both. Game Boy
// Advance has its own function because it also sets uses_bios.
void handheld(launcher_host_config *h)
{
    h->screen_model_offered = 1;
    h->max_players = 1;
}

void nds(launcher_host_config *h)
{
    h->resolutions_offered = 1;
    h->antialiasing_offered = 1;
    h->uses_bios = 1;
    h->virtual_stylus_offered = 1;
    h->bindings_in_settings = 1;
    h->assist_action_names = kStylusActions;
    h->assist_action_count = 2;
    h->assist_default_keys = kStylusKeys;
    h->assist_default_pad_codes = kStylusPadCodes;
    h->max_players = 1;
}

// Fills the apply column for rows without flags of their own, since the lookup calls that pointer
// without a null test.
void nothing_further(launcher_host_config *) {}

struct profile {
    const char *const *aliases;
    const char *label;
    const char *family;
    const char *noun;
    void (*apply)(launcher_host_config *);
};

// Because whole texts are compared, "gb" does not catch "gbc", so row order would matter only if
// two lists shared an alias.
const profile kProfiles[] = {
    {kPsx, "PLAYSTATION", "psx", "Disc", psx},
    {kSnes, "SUPER NINTENDO", nullptr, "ROM", snes},
    {kGba, "GAME BOY ADVANCE", "gba", "ROM", gba},
    {kN64, "NINTENDO 64", "n64", "ROM", n64},
    {kNes, "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", nes},
    {kGenesis, "SEGA GENESIS", "genesis", "ROM", genesis},
    {kGbc, "GAME BOY COLOR", "gbc", "ROM", handheld},
    {kGb, "GAME BOY", "gb", "ROM", handheld},
    {kNds, "NINTENDO DS", "nds", "ROM", nds},
    {kSmsGg, "MASTER SYSTEM", nullptr, "ROM", nothing_further},
    {kVb, "VIRTUAL BOY", nullptr, "ROM", nothing_further},
};

// The walk stops at the nullptr that ends each list; a list without it would be read past its end.
// A null name matches nothing.
int is_alias(const char *const *aliases, const char *name)
{
    if (!name)
        return 0;
    for (; *aliases; ++aliases)
        if (text_equal_nocase(*aliases, name))
            return 1;
    return 0;
}

} // namespace

extern "C" {

// Returns 1 on a match and 0 otherwise. A null or unknown name still changes the config: the
// family becomes null and the noun "ROM", while console_label keeps the caller's value.
int launcher_apply_platform_profile(const char *console_name, launcher_host_config *h)
{
    if (!h)
        return 0;
    for (const profile &p : kProfiles) {
        if (!is_alias(p.aliases, console_name))
            continue;
        h->console_label = p.label;
        h->console_family = p.family;
        h->content_noun = p.noun;
        p.apply(h);
        return 1;
    }
    h->console_family = nullptr;
    h->content_noun = "ROM";
    return 0;
}

int console_name_is_gb(const char *name) { return is_alias(kGb, name); }
int console_name_is_gbc(const char *name) { return is_alias(kGbc, name); }
int console_name_is_genesis(const char *name) { return is_alias(kGenesis, name); }
int console_name_is_nds(const char *name) { return is_alias(kNds, name); }
int console_name_is_nes(const char *name) { return is_alias(kNes, name); }
int console_name_is_psx(const char *name) { return is_alias(kPsx, name); }
int console_name_is_snes(const char *name) { return is_alias(kSnes, name); }

} // extern "C"
