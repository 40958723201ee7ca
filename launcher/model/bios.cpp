// The BIOS verdict, the choice of a BIOS (usable at once, or pending until
// it is compiled into the build) and its restore after a failed preparation.
#include "launcher/model/model.h"
#include "launcher/jobs/jobs.h"
#include "launcher/model/model_internal.h"

#include "base/os/os.h"

#include <cstdio>
#include <cstring>

using namespace launcher_detail;

extern "C" {

// Recomputes the whole verdict from working_settings.bios_path, so that path must be set first. It
// leaves the pending and previous paths alone, but wipes bios_error and bios_status; a caller with
// its own text to show has to write it after this call.
void model_verify_bios(launcher_model *model)
{
    if (!model)
        return;
    model->bios_verified = model->bios_built_in = model->bios_needs_rebuild = 0;
    model->bios_error = model->bios_extra = 0;
    model->bios_status[0] = '\0';
    const launcher_host_config &host = model->host;
    if (!host.uses_bios) {
        model->bios_verified = 1;
        return;
    }
    const char *path = model->working_settings.bios_path;
    launcher_bios_result result = {};
    bool has_callback = host.bios_check_callback || host.bios_verify_callback;
    bool ok = false;
    // The check with context and content path wins when the host sets both callbacks; the plain
    // verify is only the fallback.
    if (host.bios_check_callback)
        ok = host.bios_check_callback(host.bios_check_context, path, model->content_path, &result) != 0;
    else if (host.bios_verify_callback)
        ok = host.bios_verify_callback(path, &result) != 0;
    // The callback fills this buffer, so the last byte is forced to zero before the text is read
    // as a string.
    result.status[sizeof result.status - 1] = '\0';

    // Without a callback the verdict rests on the path alone: an empty one means OpenBIOS and
    // passes, any other passes if the file opens.
    if (!has_callback) {
        if (!path[0] || file_opens(path)) {
            model->bios_verified = 1;
            if (!path[0])
                copy_cut(model->bios_status, "Using OpenBIOS.");
        } else {
            copy_cut(model->bios_status, "BIOS file not found.");
        }
        return;
    }
    if (!ok) {
        copy_cut(model->bios_status, "BIOS verification failed.");
        return;
    }
    model->bios_built_in = result.built_in != 0;
    // A built-in BIOS counts as verified even if the callback left verified at 0: verified 0 with
    // built_in 1 gives bios_verified 1.
    model->bios_verified = result.verified || result.built_in;
    model->bios_needs_rebuild = result.needs_rebuild != 0;
    model->bios_extra = result.extra != 0;
    copy_cut(model->bios_status, result.status);
    if (!path[0] && !result.status[0] && model->bios_verified && !host.bios_list)
        copy_cut(model->bios_status, "Using OpenBIOS.");
}

// Does nothing unless bios_previous_kept is set. The flag is needed because an empty previous path
// is a valid value, meaning OpenBIOS. The path goes back before the verdict is recomputed from it,
// and the selection is saved last.
void model_restore_previous_bios(launcher_model *model)
{
    if (!model || !model->bios_previous_kept)
        return;
    copy_cut(model->working_settings.bios_path, model->bios_previous_path);
    model->bios_previous_kept = 0;
    model->bios_previous_path[0] = '\0';
    model->bios_pending = 0;
    model->bios_pending_path[0] = '\0';
    model_verify_bios(model);
    remembered_selections_save(model);
}

} // extern "C"

namespace {

// The absolute form (at most 259 characters) of a chosen BIOS path.
void absolute_bios(const char *path, char *out, size_t size)
{
    out[0] = '\0';
    if (empty(path))
        return;
    char full[1024];
    // If the path can't be resolved, the text is used as given, so the choice isn't lost.
    if (!os_full_path(path, full, sizeof full))
        copy_cut(full, sizeof full, path);
    copy_cut(out, size < 260 ? size : 260, full);
}

// Asks the host about a path without touching the model, so a refused candidate leaves the current
// BIOS and its verdict in place. At least one of the two callbacks must be set; model_select_bios
// makes sure of it.
bool check_candidate(const launcher_model *m, const char *path, launcher_bios_result *result)
{
    const launcher_host_config &h = m->host;
    bool ok = h.bios_check_callback ? h.bios_check_callback(h.bios_check_context, path, m->content_path, result) != 0
                                    : h.bios_verify_callback(path, result) != 0;
    result->status[sizeof result->status - 1] = '\0';
    return ok;
}

// Returns one of the two pointers, not a copy, so the result lives only as long as the text passed
// in.
const char *or_text(const char *text, const char *fallback) { return empty(text) ? fallback : text; }

} // namespace

extern "C" {

// Takes the path without judging it first; the verdict follows from model_verify_bios. Any pending
// or kept path is dropped, so a later model_restore_previous_bios has nothing to undo.
void model_set_bios_path(launcher_model *model, const char *path)
{
    if (!model)
        return;
    char chosen[LAUNCHER_PATH_SIZE];
    // Copied before the fields below are cleared, so path may point into the model's own pending
    // or previous buffer.
    absolute_bios(path, chosen, sizeof chosen);
    model->bios_pending = 0;
    model->bios_pending_path[0] = '\0';
    model->bios_previous_kept = 0;
    model->bios_previous_path[0] = '\0';
    copy_cut(model->working_settings.bios_path, chosen);
    model_verify_bios(model);
    remembered_selections_save(model);
}

// Sorts a choice into three outcomes: usable now goes to model_set_bios_path, unusable sets
// bios_error and job_message and keeps the current path, and needs_rebuild is held until the BIOS
// is prepared.
void model_select_bios(launcher_model *model, const char *path)
{
    if (!model)
        return;
    char chosen[LAUNCHER_PATH_SIZE];
    absolute_bios(path, chosen, sizeof chosen);
    // Compared in absolute form, so the same file given by a relative path is also seen as
    // unchanged.
    if (std::strcmp(chosen, model->working_settings.bios_path) == 0)
        return;
    const launcher_host_config &h = model->host;
    // An empty path (OpenBIOS) or a host without callbacks leaves nothing to ask, and
    // check_candidate must not run without a callback.
    if (!chosen[0] || (!h.bios_check_callback && !h.bios_verify_callback)) {
        model_set_bios_path(model, chosen);
        return;
    }
    launcher_bios_result result = {};
    if (!check_candidate(model, chosen, &result)) {
        copy_cut(model->job_message, "BIOS verification failed.");
        model->bios_error = 1;
        return;
    }
    if (result.verified || result.built_in) {
        model_set_bios_path(model, chosen);
        return;
    }
    if (!result.needs_rebuild) {
        copy_cut(model->job_message, or_text(result.status, "That file is not a usable BIOS."));
        model->bios_error = 1;
        return;
    }
    copy_cut(model->bios_pending_path, chosen);
    const char *waiting = or_text(result.status, "This retail BIOS is not compiled into the current build. Generate & "
                                                 "rebuild to add it (or Use OpenBIOS).");
    if (model->setup_open) {
        // Taken at once; the previous path comes back if the rebuild fails.
        copy_cut(model->bios_previous_path, model->working_settings.bios_path);
        model->bios_previous_kept = 1;
        copy_cut(model->working_settings.bios_path, chosen);
        model->bios_pending = 0;
        model->bios_pending_path[0] = '\0';
        model->bios_change_waiting = 1;
        model_verify_bios(model);
    } else {
        // Outside setup the working path stays as it is; the candidate waits in bios_pending_path
        // for model_apply_pending_bios or model_cancel_bios_change.
        model->bios_pending = 1;
    }
    // Written last because model_verify_bios in the setup branch replaces bios_status.
    copy_cut(model->bios_status, waiting);
}

// Swaps the pending path in and starts the job. The old path is kept first, so
// model_restore_previous_bios can bring it back.
void model_apply_pending_bios(launcher_model *model)
{
    if (!model || model->job_running || !model->bios_pending)
        return;
    copy_cut(model->bios_previous_path, model->working_settings.bios_path);
    model->bios_previous_kept = 1;
    copy_cut(model->working_settings.bios_path, model->bios_pending_path);
    model->bios_pending = 0;
    model->bios_pending_path[0] = '\0';
    model_verify_bios(model);
    model_start_bios_job(model);
}

// Drops the pending candidate and reopens setup if a change made there was waiting. The working
// path isn't changed here; verifying again replaces the waiting text with the verdict on that
// path.
void model_cancel_bios_change(launcher_model *model)
{
    if (!model)
        return;
    model->bios_pending = 0;
    model->bios_pending_path[0] = '\0';
    if (model->bios_change_waiting) {
        model->bios_change_waiting = 0;
        model->setup_open = 1;
    }
    model_verify_bios(model);
}

void model_show_bios_prompt(launcher_model *model)
{
    if (model)
        model->bios_prompt_shown = 1;
}

void model_hide_bios_prompt(launcher_model *model)
{
    if (model)
        model->bios_prompt_shown = 0;
}

// Prepares the BIOS already in the working settings; unlike model_apply_pending_bios it records no
// previous path.
void model_start_bios_prepare(launcher_model *model)
{
    if (!model || model->job_running)
        return;
    model->bios_prompt_shown = 0;
    model_start_bios_job(model);
}

void model_use_open_bios(launcher_model *model)
{
    if (!model)
        return;
    model->bios_prompt_shown = 0;
    // The empty path skips the host's candidate check and is stored directly, unless it is already
    // the current one.
    model_select_bios(model, "");
}

int model_can_prepare_bios(const launcher_model *model)
{
    return model && model->host.codegen_available && model->host.bios_prepare_callback ? 1 : 0;
}

int model_needs_bios(const launcher_model *model)
{
    return model && model->host.uses_bios && !model->bios_built_in && !model->bios_verified ? 1 : 0;
}

// Wider than model_needs_bios: a file that is verified but not built in (1 and 0) needs nothing,
// yet its section stays visible.
int model_bios_section_visible(const launcher_model *model)
{
    return model && model->host.uses_bios && !model->bios_built_in ? 1 : 0;
}

int model_play_needs_bios_prepare(const launcher_model *model)
{
    if (!model || !model->host.uses_bios || model->job_running || !model->content_selected ||
        std::strcmp(model->content_size_text, "--") == 0 || !model->working_settings.bios_path[0])
        return 0;
    // A disc not yet probed (0) or rejected (3) can't be played, so the BIOS isn't what holds it
    // back.
    if (model->console && model->console->disc_based == 1 &&
        (model->disc_info.acceptance_state == 0 || model->disc_info.acceptance_state == 3))
        return 0;
    // With verified 0 and needs_rebuild 0, a host with a BIOS list gets 0 here, while one without
    // gets 1.
    return (model->host.bios_list ? model->bios_needs_rebuild : !model->bios_verified) ? 1 : 0;
}

const char *model_prepare_bios_title(const launcher_model *model)
{
    return or_text(model ? model->host.bios_title : nullptr, "Prepare BIOS");
}

const char *model_prepare_bios_hint(const launcher_model *model)
{
    return or_text(model ? model->host.bios_hint : nullptr,
                   "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                   "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
}

const char *model_prepare_bios_button(const launcher_model *model)
{
    return or_text(model ? model->host.bios_button_label : nullptr, "Prepare this BIOS");
}

} // extern "C"
