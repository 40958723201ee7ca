// Confirmations, resets and the other one-shot actions of the pages, the
// search for the other discs of a set, and the texts of refused netplay
// starts.
#include "launcher/model/model.h"
#include "mods/mod_provider.h"
#include "launcher/model/model_internal.h"

#include "base/text/text.h"

#include <cstring>

using namespace launcher_detail;

extern "C" {

// Restoring defaults takes two steps: this call raises the prompt flag, and model_restore_defaults
// or model_cancel_restore_defaults lowers it again. Without stored defaults the flag is not
// raised, since model_restore_defaults would refuse anyway.
void model_ask_restore_defaults(launcher_model *model)
{
    if (model && model->has_default_settings)
        model->restore_defaults_prompt = 1;
}

void model_cancel_restore_defaults(launcher_model *model)
{
    if (model)
        model->restore_defaults_prompt = 0;
}

// Overwrites the working settings as a whole with the stored defaults, then repairs three fields
// whose default may lie outside what the launcher accepts. The prompt flag is lowered last; when
// defaults are missing it is left untouched.
void model_restore_defaults(launcher_model *model)
{
    if (!model || !model->has_default_settings)
        return;
    launcher_settings &s = model->working_settings;
    s = model->default_settings;
    // A depth missing from k_rewind_depths becomes 50, and an interval missing from
    // k_rewind_intervals becomes 15 below. Listed values pass unchanged.
    if (!in_set(s.Depth, k_rewind_depths))
        s.Depth = 50;
    if (!in_set(s.Interval, k_rewind_intervals))
        s.Interval = 15;
    // Kept within 0 to 4: a default of -1 becomes 0, and 7 becomes 4.
    s.RunAhead = s.RunAhead < 0 ? 0 : s.RunAhead > 4 ? 4 : s.RunAhead;
    model->restore_defaults_prompt = 0;
}

// Copies one player's keyboard and pad codes out of the defaults and leaves the other players
// alone. It needs a host that keeps its bindings in the settings, as well as stored defaults.
void model_reset_player_binds(launcher_model *model, int player)
{
    if (!model || !model->host.bindings_in_settings || !model->has_default_settings)
        return;
    // An index out of range is clamped, not refused: 9 resets row 7 and -1 resets row 0.
    int p = player < 0 ? 0 : player > 7 ? 7 : player;
    std::memcpy(model->working_settings.key_codes[p], model->default_settings.key_codes[p],
                sizeof model->working_settings.key_codes[p]);
    std::memcpy(model->working_settings.pad_codes[p], model->default_settings.pad_codes[p],
                sizeof model->working_settings.pad_codes[p]);
}

// The source is the model's own pair of assist defaults, not default_settings, so this works even
// when has_default_settings is not set.
void model_reset_assist_shortcuts(launcher_model *model)
{
    if (!model)
        return;
    // The byte count comes from the default array, so the working array must be at least as large.
    // The same holds for the pad codes below.
    std::memcpy(model->working_settings.assist_keys, model->assist_default_keys, sizeof model->assist_default_keys);
    std::memcpy(model->working_settings.assist_pad_codes, model->assist_default_pad_codes,
                sizeof model->assist_default_pad_codes);
}

// Switching off takes effect at once. Switching on only raises the prompt, and SkipLauncher stays
// 0 until model_confirm_skip_launcher sets it.
void model_toggle_skip_launcher(launcher_model *model)
{
    if (!model)
        return;
    if (model->working_settings.SkipLauncher)
        model->working_settings.SkipLauncher = 0;
    else
        model->skip_launcher_prompt = 1;
}

void model_cancel_skip_launcher_prompt(launcher_model *model)
{
    if (model)
        model->skip_launcher_prompt = 0;
}

void model_confirm_skip_launcher(launcher_model *model)
{
    if (!model)
        return;
    model->working_settings.SkipLauncher = 1;
    model->skip_launcher_prompt = 0;
}

// Only raises the flag and starts no work itself. It needs the host's callback and no running job.
void model_ask_fmv_optimize(launcher_model *model)
{
    if (model && model->host.fmv_optimize_callback && !model->job_running)
        model->fmv_optimize_prompt = 1;
}

void model_cancel_fmv_optimize_prompt(launcher_model *model)
{
    if (model)
        model->fmv_optimize_prompt = 0;
}

void model_cancel_fmv_timing_prompt(launcher_model *model)
{
    if (model)
        model->fmv_timing_prompt = 0;
}

void model_finish_setup(launcher_model *model)
{
    // This check also covers a null model, so the lines below may use the pointer.
    if (!model_can_continue_setup(model))
        return;
    remembered_selections_save(model);
    model->setup_open = 0;
    // Both job texts are emptied so that a message from setup does not linger once setup is
    // closed.
    model->job_status[0] = '\0';
    model->job_message[0] = '\0';
}

// Declines an offered update. It applies only when tools are already present, because there must
// be something to keep. The skipped flag makes model_toolchain_ready count those tools as current
// despite the waiting update.
void model_keep_current_toolchain(launcher_model *model)
{
    if (!model || !model->host.ensure_toolchain || !model->tools_present ||
        !model->toolchain_update_available)
        return;
    model->toolchain_update_skipped = 1;
    model->toolchain_step_done = 1;
    model->job_message[0] = '\0';
    // The three escaped bytes are a dash in UTF-8. The blank after them also ends the last hex
    // escape, which would otherwise take in following hex digits.
    copy_cut(model->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

// Takes the first disc whose file opens as a pattern and looks for the missing ones under
// renumbered names. The result counts newly located discs, not discs present, so a complete set
// gives 0.
int model_locate_other_discs(launcher_model *model)
{
    if (!model || model->disc_count < 2)
        return 0;
    int found = -1;
    for (int i = 0; i < model->disc_count && found < 0; ++i)
        if (file_opens(model_disc_path(model, i)))
            found = i;
    if (found < 0)
        return 0;
    char known[LAUNCHER_PATH_SIZE];
    copy_cut(known, model_disc_path(model, found));
    // These are disc numbers, not positions: the host's set may number its entries differently
    // from their order.
    int from = model_disc_number(model, found), located = 0;
    static const char *const words[2] = {"disc", "cd"};
    for (int i = 0; i < model->disc_count; ++i) {
        int to = model_disc_number(model, i);
        // A disc with the pattern's own number is skipped because renumbering would only lead back
        // to the same file. Paths that already open are kept.
        if (i == found || to == from || file_opens(model_disc_path(model, i)))
            continue;
        bool done = false;
        // Tries "disc1", "disc 1", "cd1" and "cd 1" in that order until a renamed file opens. With
        // "Game (Disc 1).cue" and disc 2, the first spelling matches nothing and the second gives
        // "Game (Disc 2).cue". The whole path is renumbered, so a folder named "Disc 1" changes
        // too.
        for (int w = 0; w < 2 && !done; ++w)
            for (int spaced = 0; spaced < 2 && !done; ++spaced) {
                char candidate[LAUNCHER_PATH_SIZE];
                if (file_name_renumber(known, words[w], spaced, from, to, candidate, sizeof candidate) > 0 &&
                    file_opens(candidate)) {
                    copy_cut(model->disc_paths[i], candidate);
                    done = true;
                }
            }
        located += done ? 1 : 0;
    }
    return located;
}

// Gives null for an empty or unknown code, so the caller needs a text of its own for that case.
// The relay argument matters only for "relay_unavailable".
const char *netplay_start_refusal_text(const char *code, int relay)
{
    if (empty(code))
        return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
               "host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (std::strcmp(code, "relay_unavailable") == 0)
        return relay ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                       "show connected and remove any spectators."
                     : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                       "found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

// Asks the provider's features in order and stops at the first enabled one that turns VSync off.
// The name sits in a static buffer and holds only until the next call that finds one.
const char *model_overriding_feature_name(const launcher_model *model, const char *setting_id)
{
    (void)setting_id; // features say only that they turn VSync off
    const mod_provider *p = model ? model->host.mod_provider : nullptr;
    if (!p || !p->provider_feature_count || !p->provider_feature_get)
        return nullptr;
    static char name[128];
    int count = p->provider_feature_count(p->context);
    for (int i = 0; i < count; ++i) {
        mod_feature_info info;
        // Cleared for each feature, so a field the provider does not fill in reads as off or
        // empty.
        std::memset(&info, 0, sizeof info);
        if (!p->provider_feature_get(p->context, i, &info) || !info.enabled || !info.turns_vsync_off)
            continue;
        copy_cut(name, info.name[0] ? info.name : info.feature_id);
        return name;
    }
    return nullptr;
}

// A missing provider, a missing error function, and a null or empty text all lead to the general
// sentence, so the result can be shown without a check.
const char *model_mod_error_text(const mod_provider *provider)
{
    const char *text = provider && provider->provider_error ? provider->provider_error(provider->context) : nullptr;
    return text && *text ? text : "The mod operation failed.";
}

// Keeps a copy in the model, so the shown message does not depend on the provider's own text
// staying unchanged.
void mods_set_error_status(launcher_model *model)
{
    if (model)
        text_copy_utf8(model->mod_error_text, sizeof model->mod_error_text, model_mod_error_text(model->host.mod_provider));
}

} // extern "C"
